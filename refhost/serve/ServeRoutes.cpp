/*
 * Maps HTTP requests onto the session and the renderer. A request first passes the pre-routing
 * check of its Host and content type, then a handler that reads a snapshot, applies an edit or
 * saves the scene, and failures go back as a JSON object with an "error" text. The handlers hold
 * references to the session and the renderer, so both must outlive this object. Bind has to come
 * before Listen, which blocks until Stop is called from another thread.
 */
#include "refhost/serve/ServeRoutes.h"

#include <stdexcept>
#include <string>

#include <httplib.h>

#include "refhost/serve/PageSource.h"
#include "refhost/serve/SceneWriter.h"

using nlohmann::json;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kJson = "application/json";
constexpr int kForbidden = 403;
constexpr int kUnsupportedMediaType = 415;
constexpr int kBadRequest = 400;
constexpr int kServiceUnavailable = 503;
constexpr int kIdleSeconds = 5;

void reply(httplib::Response& response, const json& body) { response.set_content(body.dump(), kJson); }

void refuse(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    reply(response, json{{"error", message}});
}

// Only the start of the header is compared, so "application/json; charset=utf-8" passes as well.
bool isJson(const httplib::Request& request) {
    const std::string type = request.get_header_value("Content-Type");
    return type.rfind(kJson, 0) == 0;
}

// The file name a download suggests: the scene file's own name, without its folders.
std::string downloadName(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // The name is placed inside a quoted header value, where a quote, a backslash or a control
    // character would break the header.
    for (char& c : name)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < ' ') c = '_';
    return name.empty() ? "scene.json" : name;
}

void sendImage(httplib::Response& response, const PassImage& image, const char* pass) {
    // A serial of -1 marks a pass that has not finished yet, so there are no bytes to send.
    if (image.serial < 0) {
        refuse(response, kServiceUnavailable, "no image finished yet");
        return;
    }
    response.set_header("X-Pass", pass);
    // Carries the serial of the edit the image shows, so that a client can tell which state it is
    // looking at.
    response.set_header("X-Edit", std::to_string(image.serial));
    // The same address yields a new image after each pass, so a cached copy would show an old
    // state.
    response.set_header("Cache-Control", "no-store");
    response.set_content(image.pfm, "image/x-portable-floatmap");
}

// A body with "path" edits a camera or light field and takes any JSON value; one without it edits
// a plug-in parameter and takes its value as text. A field of the wrong type, such as a text
// "slot", makes the JSON library throw, which the /edit handler answers with status 400.
EditOutcome applyEdit(ServeSession& session, const json& body) {
    const bool preview = body.value("preview", false);
    if (body.contains("path")) {
        if (!body["path"].is_string() || !body.contains("value"))
            throw std::invalid_argument("expected path and value");
        return session.EditScene(body["path"].get<std::string>(), body["value"], preview);
    }
    if (!body.contains("key") || !body["key"].is_string() || !body.contains("value") || !body["value"].is_string())
        throw std::invalid_argument("expected key and value (the value as text, as --set takes it)");
    // Without a slot the edit goes to the root atmosphere, which the session knows as any negative
    // slot.
    const int slot = body.value("slot", -1);
    return session.EditParameter(slot, body["key"].get<std::string>(), body["value"].get<std::string>(), preview);
}

}  // namespace

struct ServeRoutes::Server {
    httplib::Server http;
    int port = 0;
};

ServeRoutes::ServeRoutes(ServeSession& session, ProgressiveRender& render) : server(std::make_unique<Server>()) {
    httplib::Server& http = server->http;
    http.set_payload_max_length(kMaxRequestBody);
    // The library's own options also share the port with any other listener of the same user
    // (SO_REUSEPORT), which would split the page's requests between two servers; a port in use
    // is refused instead.
    http.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Limits how long a silent connection can keep a server thread waiting for its request.
    http.set_read_timeout(kIdleSeconds, 0);
    http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        const std::string port = ":" + std::to_string(server->port);
        if (host != kLoopback + port && host != "localhost" + port) {
            refuse(response, kForbidden, "this server answers to http://127.0.0.1" + port + "/ only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // This applies to /save too, although its handler does not read the body.
        if (request.method == "POST" && !isJson(request)) {
            refuse(response, kUnsupportedMediaType, "expected a JSON body");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(ServePage()), "text/html; charset=utf-8");
    });
    http.Get("/scene",
             [&session](const httplib::Request&, httplib::Response& response) { reply(response, session.Describe()); });
    http.Get("/status",
             [&render](const httplib::Request&, httplib::Response& response) { reply(response, render.Status()); });
    http.Get("/image.pfm", [&render](const httplib::Request&, httplib::Response& response) {
        bool full = false;
        // Image and flag come from a single call, so the X-Pass header matches the bytes even if a
        // pass finishes meanwhile.
        const PassImage image = render.Latest(&full);
        sendImage(response, image, full ? "full" : "coarse");
    });
    http.Get("/full.pfm", [&render](const httplib::Request&, httplib::Response& response) {
        sendImage(response, render.LatestFull(), "full");
    });
    http.Post("/edit", [&session](const httplib::Request& request, httplib::Response& response) {
        // Parsing without exceptions yields a discarded value for bad text, which is not an object
        // and so is refused by the next test.
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) return refuse(response, kBadRequest, "expected a JSON object");
        try {
            const EditOutcome outcome = applyEdit(session, body);
            // An edit the session rejects is still a normal reply, with applied false and the
            // reason in message; status 400 is for bodies of the wrong shape.
            reply(response, json{{"applied", outcome.applied}, {"message", outcome.message}});
        } catch (const std::exception& e) {
            refuse(response, kBadRequest, e.what());
        }
    });
    http.Get("/scene.json", [&session](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + downloadName(session.SceneFile()) + "\"");
        response.set_content(session.SceneText(), kJson);
    });
    http.Post("/save", [&session](const httplib::Request&, httplib::Response& response) {
        try {
            // Writes the document as it stands now, including preview edits, without waiting for a
            // render.
            WriteSceneFile(session.SceneFile(), session.SceneText());
            reply(response, json{{"saved", session.SceneFile()}});
        } catch (const std::exception& e) {
            refuse(response, kServiceUnavailable, e.what());
        }
    });
}

// Defined here because unique_ptr needs the complete Server type to delete it, and the header only
// declares it.
ServeRoutes::~ServeRoutes() = default;

int ServeRoutes::Bind(int port) {
    httplib::Server& http = server->http;
    // Port 0 lets the system choose, and the chosen number replaces the argument so that it can be
    // stored and returned.
    const bool bound = port == 0 ? (port = http.bind_to_any_port(kLoopback)) > 0 : http.bind_to_port(kLoopback, port);
    if (!bound) throw std::runtime_error("--serve: cannot listen on 127.0.0.1:" + std::to_string(port));
    // The Host check compares against this, so it must be set before requests are served.
    server->port = port;
    return port;
}

void ServeRoutes::Listen() { server->http.listen_after_bind(); }

void ServeRoutes::Stop() { server->http.stop(); }
