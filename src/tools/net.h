#pragma once
// One outbound HTTP exchange as libcurl performs it. Redirects are followed to http(s) only, at
// most 5 of them, compressed replies decoded, and a reply header line longer than kMaxHeaderLine
// bytes is a transport failure. No exchange reaches the service's own address, redirects
// included: it fails as a transport failure before anything is sent.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxHeaderLine = 81960;

struct HttpExchange {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;              // sent as given, in order
    std::optional<std::string> body;  // sent unchanged; no content type is added for it
    // Time limits, each a transport failure: no connection within `connect_timeout`, fewer
    // than `low_speed_limit` bytes a second for `low_speed_time`, or the whole exchange taking
    // longer than `total_timeout` (0: no total limit, so that big transfers pass as long as they
    // move).
    std::chrono::milliseconds connect_timeout{15000};
    long low_speed_limit = 1024;
    std::chrono::seconds low_speed_time{60};
    std::chrono::milliseconds total_timeout{0};
    // A reply body longer than this, counted after decoding, is a transport failure; 0: no bound.
    std::size_t max_body_bytes = 0;
    // Takes the body instead of the result; none: the body is kept in the result.
    std::shared_ptr<class BodySink> body_sink;
    // Bytes read from the connection at once; 0: libcurl's default (16 KiB).
    long receive_block = 0;
};

struct HttpResult {
    std::string error;          // transport failure text; empty when the reply arrived whole
    bool headers_done = false;  // the status line and headers of the last reply were read
    long status = 0;
    std::string reason;
    HttpHeaders headers;  // of the last reply of the redirect chain
    std::string body;
    bool body_too_long = false;  // the failure is the exchange's body bound
    // The failure is our own: a callback could not take the reply (memory ran out, say).
    bool callback_failed = false;

    bool failed() const { return !error.empty(); }
};

// Takes a reply body block by block as it arrives, instead of the result keeping it. Only the
// asynchronous client can pause for it.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // The next block of the last reply's body; that reply's status and headers are final. False
    // pauses the exchange until `resume` is called on the event loop; the same block comes again
    // then.
    virtual bool take(const HttpResult& reply, std::string_view block,
                      const std::function<void()>& resume) = 0;
};

// The length of a reply's body as it is kept, when the reply says it (given and not encoded).
std::optional<std::size_t> declared_body_length(const HttpHeaders& headers);

// One exchange on a libcurl easy handle, set up alike for the blocking and the asynchronous
// client: it owns the handle and gathers the reply while libcurl runs it.
class CurlTransfer {
  public:
    explicit CurlTransfer(HttpExchange request);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // The easy handle (a CURL*), kept opaque so that this header stays free of libcurl.
    void* easy() const;
    // What lets the exchange go on once its body room is given (the driver's unpausing);
    // called on the event loop, outside libcurl's callbacks.
    void on_resume(std::function<void()> resume);
    // The gathered reply once libcurl has ended the transfer with `code` (a CURLcode).
    HttpResult finish(int code);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Process-wide libcurl initialisation; done once, later calls do nothing.
void init_curl();

// Makes every exchange in flight, blocking or not, and every later one fail at once: the service
// is stopping. Safe to call from a signal handler.
void abort_all_transfers();

// Blocking exchange on a fresh connection of its own.
HttpResult http_blocking(const HttpExchange& request);

// True when a TCP connection to host:port can be established (it is closed at once).
bool is_port_in_use(int port, const std::string& host);

// `url` with `params` appended to its query, names and values URL-encoded, in the given order.
std::string url_with_params(const std::string& url, const HttpHeaders& params);
