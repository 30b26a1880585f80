#pragma once
// vq_render --serve: the scene's live preview in the browser, until the process is interrupted.
#include <memory>
#include <ostream>

#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/serve/ServeSession.h"

class ProgressiveRender;
class ServeRoutes;

class ServeRun {
public:
    // The preparation: the scene read (a still), its plug-ins built, and the session holding it
    // with the --set parameters applied as edits (so that "Save" keeps them). Throws SceneError for
    // a bad scene or edit, UsageError for an animated scene.
    ServeRun(const Options& options, const vqload::ModuleSet& modules, std::ostream& err);
    ~ServeRun();
    ServeRun(const ServeRun&) = delete;
    ServeRun& operator=(const ServeRun&) = delete;

    // --check: what would be served.
    void PrintCheck(std::ostream& out) const;

    // Starts rendering and binds 127.0.0.1:options.port (0: a free port); returns the port.
    // Throws std::runtime_error when the port cannot be had.
    int Start();
    // Serves the page until Stop.
    void Serve();
    void Stop();

    ServeSession& Session() { return *session; }

private:
    const Options& options;
    Scene scene;  // as prepared, before any edit on the page
    std::unique_ptr<ServeSession> session;
    std::unique_ptr<ProgressiveRender> render;
    std::unique_ptr<ServeRoutes> routes;
};

// The run's preparation, then the page on its port, printed on out, until SIGINT or SIGTERM;
// returns the exit status.
int ServeScene(const Options& options, const vqload::ModuleSet& modules, std::ostream& out, std::ostream& err);
