#pragma once
// The service's HTTP/1.1 server on the event loop. It knows nothing of routes: every request is
// handed whole to the dispatcher, whose reply is written back.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/async.h"

struct IncomingRequest {
    std::string method;
    std::string path;  // target without its query
    std::string version;
    bool has_content_type = false;
    std::string content_type;
    std::string body;
    std::string peer;  // "address:port"
    // The headers that tell where a request comes from, when sent.
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> sec_fetch_site;
};

struct OutgoingReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

using Dispatcher = std::function<Task<OutgoingReply>(IncomingRequest)>;

class HttpServer {
  public:
    static constexpr std::size_t kBodyLimit = 1024 * 1024;  // larger bodies are answered 413
    static constexpr int kIdleSeconds =
        30;  // a connection that sends nothing for so long is closed

    HttpServer(boost::asio::io_context& loop, Dispatcher dispatcher);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port and starts accepting; throws when the address cannot be bound. At most 256
    // connections are held at once (fewer under a low descriptor limit, so that descriptors stay
    // for the service's own peers and files): a new one, or an accept that finds no descriptor
    // left, closes the connection idle for the longest time.
    void start(const std::string& host, int port);
    // Stops accepting and closes idle connections; requests in progress are answered first.
    // `drained` runs once the last connection has ended.
    void stop(std::function<void()> drained);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
