#include "refhost/serve/ServeRoutes.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "refhost/serve/ConnectionThreads.h"
#include "refhost/serve/PageSource.h"
#include "refhost/serve/SceneWriter.h"

using nlohmann::json;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kJson = "application/json";
constexpr int kForbidden = 403;
constexpr int kUnsupportedMediaType = 415;
constexpr int kBadRequest = 400;
constexpr int kPayloadTooLarge = 413;
constexpr int kServiceUnavailable = 503;
// A client on the same machine sends its request at once: a second of silence within a request,
// or between requests on a kept connection, ends the connection.
constexpr int kReadTimeoutSeconds = 1;
constexpr int kKeepAliveSeconds = 1;
constexpr int kWriteTimeoutSeconds = 5;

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

enum class ImageFormat { Pfm, Png };

void sendImage(httplib::Response& response, const PassImage& image, const char* pass, ImageFormat format) {
    if (image.serial < 0) {
        refuse(response, kServiceUnavailable, "no image finished yet");
        return;
    }
    response.set_header("X-Pass", pass);
    response.set_header("X-Edit", std::to_string(image.serial));
    response.set_header("Cache-Control", "no-store");
    if (format == ImageFormat::Png)
        response.set_content(image.png, "image/png");
    else
        response.set_content(image.pfm, "image/x-portable-floatmap");
}

// Whether value is a whole number from lowest to the largest int (JSON's 1e30 and 0.5 are not;
// neither is 2147483648).
bool isWholeFrom(const json& value, int lowest) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<int>::max();
    if (!value.is_number_integer()) return false;
    const auto number = value.get<std::int64_t>();
    return number >= lowest && number <= std::numeric_limits<int>::max();
}

// The slot of a parameter edit: -1 (the atmosphere itself, also when not given) or a slot's
// number. Throws std::invalid_argument.
int slotOf(const json& body) {
    const auto given = body.find("slot");
    if (given == body.end()) return -1;
    if (!isWholeFrom(*given, -1))
        throw std::invalid_argument("slot " + given->dump() +
                                    ": expected a whole number, -1 for the atmosphere itself or a slot's number");
    return given->get<int>();
}

// The length a request declares, or none; a length that is no number counts as too long.
std::optional<std::uint64_t> declaredLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) return std::nullopt;
    const std::string text = request.get_header_value("Content-Length");
    char* end = nullptr;
    errno = 0;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    const bool number = !text.empty() && text.find('-') == std::string::npos && *end == '\0' && errno == 0;
    return number ? length : std::numeric_limits<std::uint64_t>::max();
}

// The body of a POST, of any form (a length, chunks, or none until the connection closes), read up
// to kMaxRequestBody bytes; false when it is longer.
bool readBody(const httplib::ContentReader& content, std::string* body) {
    bool fits = true;
    content([&](const char* data, std::size_t length) {
        fits = body->size() + length <= kMaxRequestBody;
        if (fits) body->append(data, length);
        return fits;
    });
    return fits;
}

// A POST route whose body is read within the limit; a longer body ends the connection.
template <class Handle>
httplib::Server::HandlerWithContentReader limitedBody(Handle handle) {
    return
        [handle](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& content) {
            std::string body;
            if (!readBody(content, &body)) {
                response.set_header("Connection", "close");
                return refuse(response, kPayloadTooLarge,
                              "the body is longer than " + std::to_string(kMaxRequestBody) + " bytes");
            }
            handle(request, body, response);
        };
}

EditOutcome applyEdit(ServeSession& session, const json& body) {
    const bool preview = body.value("preview", false);
    if (body.contains("frame")) {
        const json& frame = body["frame"];
        if (!isWholeFrom(frame, std::numeric_limits<int>::min()))
            throw std::invalid_argument("frame " + frame.dump() + ": expected a whole number");
        return session.EditFrame(frame.get<int>(), preview);
    }
    if (body.contains("path")) {
        if (!body["path"].is_string() || !body.contains("value"))
            throw std::invalid_argument("expected path and value");
        return session.EditScene(body["path"].get<std::string>(), body["value"], preview);
    }
    if (!body.contains("key") || !body["key"].is_string() || !body.contains("value") || !body["value"].is_string())
        throw std::invalid_argument("expected key and value (the value as text, as --set takes it)");
    const int slot = slotOf(body);
    return session.EditParameter(slot, body["key"].get<std::string>(), body["value"].get<std::string>(), preview);
}

}  // namespace

struct ServeRoutes::Server {
    httplib::Server http;
    int port = 0;
    socket_t listener = INVALID_SOCKET;
    const std::string saveToken = NewSaveToken();
    std::chrono::milliseconds unwatched{0};
    std::atomic<std::int64_t> lastRequest{now()};  // steady clock, in milliseconds
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;

    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Until Stop: the session is watched while requests come.
    void watchRequests(ServeSession& session) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopped.wait_for(lock, unwatched / 4, [this] { return stopping; }))
            session.SetWatched(now() - lastRequest.load() <= unwatched.count());
    }
};

std::string NewSaveToken() {
    constexpr int kWords = 4;  // 128 bits
    std::random_device entropy;
    std::ostringstream token;
    for (int i = 0; i < kWords; ++i) token << std::hex << std::setw(8) << std::setfill('0') << entropy();
    return token.str();
}

std::string PageWithToken(const std::string& token) {
    std::string page(ServePage());
    const std::size_t at = page.find(kSaveTokenMark);
    if (at != std::string::npos) page.replace(at, std::string(kSaveTokenMark).size(), token);
    return page;
}

ServeRoutes::ServeRoutes(ServeSession& session, ProgressiveRender& render, std::chrono::milliseconds unwatched)
    : session(session), server(std::make_unique<Server>()) {
    server->unwatched = unwatched;
    httplib::Server& http = server->http;
    // Bodies are read by the routes themselves, within kMaxRequestBody, whatever their form.
    http.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    // The library's own options also share the port with any other listener of the same user
    // (SO_REUSEPORT), which would split the page's requests between two servers; a port in use
    // is refused instead.
    http.set_socket_options([this](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        server->listener = socket;
    });
    http.new_task_queue = [] { return new ConnectionThreads; };
    http.set_read_timeout(kReadTimeoutSeconds, 0);
    http.set_write_timeout(kWriteTimeoutSeconds, 0);
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    // One request per connection: what a refused request left unread is never taken for the next
    // request, and a connection holds its thread no longer than one request.
    http.set_keep_alive_max_count(1);
    http.set_pre_routing_handler([this, &session](const httplib::Request& request, httplib::Response& response) {
        server->lastRequest.store(Server::now());
        session.SetWatched(true);
        const std::string host = request.get_header_value("Host");
        const std::string port = ":" + std::to_string(server->port);
        if (host != kLoopback + port && host != "localhost" + port) {
            refuse(response, kForbidden, "this server answers to http://127.0.0.1" + port + "/ only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method == "POST" && !isJson(request)) {
            refuse(response, kUnsupportedMediaType, "expected a JSON body");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (declaredLength(request).value_or(0) > kMaxRequestBody) {
            refuse(response, kPayloadTooLarge, "the body is longer than " + std::to_string(kMaxRequestBody) + " bytes");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(PageWithToken(server->saveToken), "text/html; charset=utf-8");
    });
    http.Get("/scene",
             [&session](const httplib::Request&, httplib::Response& response) { reply(response, session.Describe()); });
    http.Get("/status",
             [&render](const httplib::Request&, httplib::Response& response) { reply(response, render.Status()); });
    for (const auto& [extension, format] :
         {std::pair<const char*, ImageFormat>{"pfm", ImageFormat::Pfm}, {"png", ImageFormat::Png}}) {
        const ImageFormat as = format;
        http.Get(std::string("/image.") + extension,
                 [&render, as](const httplib::Request&, httplib::Response& response) {
                     bool full = false;
                     const PassImage image = render.Latest(&full);
                     sendImage(response, image, full ? "full" : "coarse", as);
                 });
        http.Get(std::string("/full.") + extension,
                 [&render, as](const httplib::Request&, httplib::Response& response) {
                     sendImage(response, render.LatestFull(), "full", as);
                 });
    }
    http.Post("/edit",
              limitedBody([&session](const httplib::Request&, const std::string& text, httplib::Response& response) {
                  const json body = json::parse(text, nullptr, false);
                  if (!body.is_object()) return refuse(response, kBadRequest, "expected a JSON object");
                  try {
                      const EditOutcome outcome = applyEdit(session, body);
                      reply(response, json{{"applied", outcome.applied}, {"message", outcome.message}});
                  } catch (const std::exception& e) {
                      refuse(response, kBadRequest, e.what());
                  }
              }));
    http.Get("/scene.json", [&session](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + downloadName(session.SceneFile()) + "\"");
        response.set_content(session.SceneText(), kJson);
    });
    http.Post("/save", limitedBody([&session, this](const httplib::Request&, const std::string& text,
                                                    httplib::Response& response) {
                  const json body = json::parse(text, nullptr, false);
                  const bool confirmed = body.is_object() && body.contains("confirm") && body["confirm"].is_string() &&
                                         body["confirm"].get<std::string>() == server->saveToken;
                  if (!confirmed)
                      return refuse(response, kForbidden,
                                    "the scene file is replaced only when the page's \"Save\" confirms it");
                  try {
                      WriteSceneFile(session.SceneFile(), session.SceneText());
                      reply(response, json{{"saved", session.SceneFile()}});
                  } catch (const std::exception& e) {
                      refuse(response, kServiceUnavailable, e.what());
                  }
              }));
}

// Defined here because unique_ptr needs the complete Server type to delete it, and the header only
// declares it.
ServeRoutes::~ServeRoutes() = default;

int ServeRoutes::Bind(int port) {
    httplib::Server& http = server->http;
    const bool bound = port == 0 ? (port = http.bind_to_any_port(kLoopback)) > 0 : http.bind_to_port(kLoopback, port);
    if (!bound) throw std::runtime_error("--serve: cannot listen on 127.0.0.1:" + std::to_string(port));
    server->port = port;
    // The library's queue of connections not yet taken holds five: a crowd of sockets opening at
    // once would have the kernel drop the next one's handshake, and its client try again a second
    // later. The queue is widened on the bound socket.
    listen(server->listener, SOMAXCONN);
    return port;
}

void ServeRoutes::Listen() {
    server->lastRequest.store(Server::now());
    std::thread watcher([this] { server->watchRequests(session); });
    server->http.listen_after_bind();
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        server->stopping = true;
    }
    server->stopped.notify_all();
    watcher.join();
}

void ServeRoutes::Stop() { server->http.stop(); }
