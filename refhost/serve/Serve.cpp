#include "refhost/serve/Serve.h"

#include <pthread.h>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/Core.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/SceneAssembly.h"
#include "refhost/scene/SceneEdits.h"
#include "refhost/serve/ProgressiveRender.h"
#include "refhost/serve/ServeRoutes.h"

namespace {

std::string readSceneText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(path + ": cannot open the scene file");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int threadsFor(const Options& options) {
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// The signals that end the server are taken by a thread of their own, so that stopping is an
// ordinary call; every thread started later inherits the mask.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// --set NAME=VALUE edits go through the session, so that "Save" keeps them.
void applyParameterEdits(ServeSession& session, const std::vector<std::string>& assignments) {
    for (const std::string& assignment : assignments) {
        const std::size_t equals = assignment.find('=');
        std::string name = assignment.substr(0, equals);
        int slot = -1;
        const std::size_t colon = name.find(':');
        if (colon != std::string::npos && colon > 0 && name.find_first_not_of("0123456789") == colon) {
            slot = std::stoi(name.substr(0, colon));
            name = name.substr(colon + 1);
        }
        const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        const EditOutcome outcome = session.EditParameter(slot, name, value, false);
        if (!outcome.applied) throw SceneError(outcome.message);
    }
}

}  // namespace

int ServeScene(const Options& options, const vqload::ModuleSet& modules, const SceneAdjustment& adjust) {
    const CommandLineEdits edits = SplitCommandLineEdits(options.overrides);
    const std::vector<SceneEdit>& sceneEdits = edits.scene;
    const std::vector<std::string>& parameterEdits = edits.parameters;
    const std::string text = readSceneText(options.scene);
    Scene scene = ParseScene(text, options.scene, sceneEdits);
    if (scene.animation)
        throw UsageError("--serve: the scene " + scene.file +
                         " is animated; expected a still (render the animation with --output)");
    adjust(scene);
    globalCore->SetPlanetRadius(scene.planetRadius);
    AtmospherePtr atmosphere;
    if (scene.atmosphere) atmosphere = AssembleAtmosphere(*scene.atmosphere, modules, scene.planetRadius);
    if (!atmosphere && !parameterEdits.empty())
        throw SceneError("--set " + parameterEdits.front() + ": the scene has no atmosphere to set it on");

    const sigset_t stopSignals = blockStopSignals();
    ServeSession session(text, sceneEdits, std::move(scene), std::move(atmosphere), adjust);
    applyParameterEdits(session, parameterEdits);
    ProgressiveRender render(session, threadsFor(options));
    ServeRoutes routes(session, render);
    const int port = routes.Bind(options.port);
    std::cout << "vq_render: serving " << options.scene << " on http://127.0.0.1:" << port << "/ (Ctrl-C stops)"
              << std::endl;
    std::thread stopper([&routes, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        routes.Stop();
    });
    routes.Listen();
    // Listen also ends when the port fails; the stopper is then woken by a signal of our own.
    // The signal is blocked in every thread and taken by the stopper's sigwait: it wakes the thread.
    pthread_kill(stopper.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    stopper.join();
    return 0;
}
