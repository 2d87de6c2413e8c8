#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) running on its own thread, on which the
// stand-in peers are built. It records every request it receives.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stub {

struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query, percent-decoded
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::vector<std::string> header_names;  // lower case, in the order sent

    std::string header(const std::string& lower_name) const;
    bool has_header(const std::string& lower_name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // waited on the server's loop before answering
    std::optional<std::string> raw;      // written to the socket as is, then the connection closes
};

Response json_response(const std::string& json_text, int status = 200);

class StubServer {
  public:
    using Handler = std::function<Response(const Request&)>;

    explicit StubServer(Handler handler);
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    unsigned short port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"
    std::vector<Request> requests() const;
    void clear_requests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stub
