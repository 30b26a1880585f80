#include "refhost/serve/Serve.h"

#include <pthread.h>
#include <csignal>
#include <thread>

#include "refhost/app/RunSteps.h"
#include "refhost/app/RunWarnings.h"
#include "refhost/app/Summary.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/serve/ProgressiveRender.h"
#include "refhost/serve/ServeRoutes.h"

namespace {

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

}  // namespace

ServeRun::ServeRun(const Options& options, const vqload::ModuleSet& modules, std::ostream& err) : options(options) {
    PreparedScene prepared = PrepareScene(options, modules, SceneUse::Serve);
    scene = prepared.scene;
    // The session owns the objects from here; they are read below before any render starts.
    Atmosphere* atmosphere = prepared.atmosphere.get();
    session = std::make_unique<ServeSession>(prepared.text, prepared.sceneEdits, std::move(prepared.scene),
                                             std::move(prepared.atmosphere),
                                             [&options](Scene& scene) { ApplySamplingOptions(options, scene); });
    for (const ParameterEdit& edit : prepared.parameterEdits) {
        const EditOutcome outcome = session->EditParameter(edit, false);
        if (!outcome.applied) throw SceneError(outcome.message);
    }
    WarnOfUnmeantValues(err, scene, atmosphere);
}

ServeRun::~ServeRun() = default;

void ServeRun::PrintCheck(std::ostream& out) const {
    PrintSceneCheck(out, scene, {}, "");
    PrintMemoryCheck(out, options, EstimateServeMemory(scene, ThreadsFor(options)), ThreadsFor(options));
}

int ServeRun::Start() {
    render = std::make_unique<ProgressiveRender>(*session, ThreadsFor(options));
    routes = std::make_unique<ServeRoutes>(*session, *render);
    return routes->Bind(options.port);
}

void ServeRun::Serve() { routes->Listen(); }

void ServeRun::Stop() { routes->Stop(); }

int ServeScene(const Options& options, const vqload::ModuleSet& modules, std::ostream& out, std::ostream& err) {
    ServeRun run(options, modules, err);
    if (options.check) {
        run.PrintCheck(out);
        return 0;
    }
    const sigset_t stopSignals = blockStopSignals();
    const int port = run.Start();
    out << "vq_render: serving " << options.scene << " on http://127.0.0.1:" << port << "/ (Ctrl-C stops)" << std::endl;
    std::thread stopper([&run, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        run.Stop();
    });
    run.Serve();
    // Serve also ends when the port fails; the stopper is then woken by a signal of our own.
    // The signal is blocked in every thread and taken by the stopper's sigwait: it wakes the thread.
    pthread_kill(stopper.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    stopper.join();
    return 0;
}
