#pragma once
// The HTTP side of --serve: the page, the render and the edits, on 127.0.0.1 only. Nothing a
// request names reaches the file system: the page is compiled into the program, the images are
// held in memory, and "save to file" writes the scene file given on the command line.
//
// Routes: GET / (the page, which holds the token that confirms a save), GET /scene (parameters,
// camera, lights, frames), GET /status (the render's progress), GET /image.pfm and /image.png (the
// newest finished pass), GET /full.pfm and /full.png (the newest full-quality image), POST /edit
// (a parameter, a field of the scene, or the frame of an animated scene), GET /scene.json (the
// edited scene, as a download), POST /save (onto the scene file; its body {"confirm": TOKEN} with
// the page's token, else 403).
//
// Requests are refused unless their Host is this server's own address (a page of another site
// that reaches 127.0.0.1 through its own name), and a POST unless its body is JSON (which a page of
// another origin cannot send without the server's consent) and at most kMaxRequestBody bytes, in
// whatever form it comes. Each connection serves one request on a thread of its own.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "refhost/serve/ProgressiveRender.h"
#include "refhost/serve/ServeSession.h"

constexpr std::size_t kMaxRequestBody = 64 * 1024;
// Where the page holds the token "Save to the scene file" sends; replaced as the page is served.
constexpr const char* kSaveTokenMark = "@VQ_SAVE_TOKEN@";

// A token no other process can guess: a new one each session.
std::string NewSaveToken();
// The page, with the token in place of kSaveTokenMark.
std::string PageWithToken(const std::string& token);

// A page asks for the render's progress several times a second; with no request for this long,
// the page is taken to be closed and the render to be watched by no one.
constexpr std::chrono::milliseconds kUnwatchedAfter{2000};

class ServeRoutes {
public:
    ServeRoutes(ServeSession& session, ProgressiveRender& render,
                std::chrono::milliseconds unwatched = kUnwatchedAfter);
    ~ServeRoutes();
    ServeRoutes(const ServeRoutes&) = delete;
    ServeRoutes& operator=(const ServeRoutes&) = delete;

    // Binds to 127.0.0.1:port (0: a free port); returns the port. Throws std::runtime_error.
    int Bind(int port);
    // Serves until Stop; meanwhile tells the session whether a page is watching.
    void Listen();
    void Stop();

private:
    struct Server;
    ServeSession& session;
    std::unique_ptr<Server> server;
};
