#pragma once
// One outbound HTTP exchange as libcurl performs it. Redirects are followed, compressed replies
// decoded, and a reply header line longer than kMaxHeaderLine bytes is a transport failure.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxHeaderLine = 81960;

struct HttpExchange {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;                    // sent as given, in order
    std::optional<std::string> body;        // sent unchanged; no content type is added for it
    std::chrono::seconds total_timeout{0};  // 0: no limit of our own
};

struct HttpResult {
    std::string error;          // transport failure text; empty when the reply arrived whole
    bool headers_done = false;  // the status line and headers of the last reply were read
    long status = 0;
    std::string reason;
    HttpHeaders headers;  // of the last reply of the redirect chain
    std::string body;

    bool failed() const { return !error.empty(); }
};

// Blocking exchange on a fresh connection of its own.
HttpResult http_blocking(const HttpExchange& request);

// True when a TCP connection to host:port can be established (it is closed at once).
bool is_port_in_use(int port, const std::string& host);

// `url` with `params` appended to its query, names and values URL-encoded, in the given order.
std::string url_with_params(const std::string& url, const HttpHeaders& params);
