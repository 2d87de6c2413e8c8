/*
 * Performs outbound HTTP exchanges through libcurl. A CurlTransfer moves its HttpExchange into a
 * heap State, creates an easy handle and sets its options, request method and headers. A driver
 * then runs the handle and passes libcurl's result code to finish. While libcurl runs, the State's
 * static callbacks gather each reply's status line, headers and body into an HttpResult, enforce
 * the header line and body bounds, and refuse any connection or request that reaches the service
 * itself. Each callback goes through guarded so that an exception becomes a stored failure, and a
 * process-wide flag set by abort_all_transfers stops running transfers and refuses new blocking
 * ones.
 */
#include "tools/net.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "tools/own_address.h"

namespace {

constexpr const char* kUserAgent = "brimwell-server";
constexpr const char* kWebProtocols = "http,https";
constexpr const char* kNoProxyHosts = "127.0.0.1,localhost,::1";
constexpr long kMaxRedirects = 5;
constexpr const char* kStoppingText = "the service is stopping";
constexpr const char* kOwnAddressText = "the service never requests its own address";

// Only ever set to true, and only in this file, so once abort_all_transfers has run, every
// transfer from then on fails with kStoppingText.
std::atomic<bool> g_aborting{false};
// abort_all_transfers may be called from a signal handler, and only a lock-free atomic may be
// stored to there.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Largest body room reserved ahead from a reply's Content-Length; a longer body still arrives,
// growing as it comes.
constexpr std::size_t kMaxBodyReserve = 256u << 20;

// Compares ASCII letters without regard to case. The four-iterator std::equal is false when the
// lengths differ, so "content-length" matches "Content-Length" but "Content" does not.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return same_name(header.first, name); });
}

// Strips spaces, tabs and line ends from both ends, and returns an empty view when nothing else is
// left. For example, " 42\r\n" gives first 1, last 2, and then substr(1, 2) is "42".
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// A length is given only when Content-Length is present and the body carries no encoding other
// than identity. libcurl decodes compressed replies, so an encoded length would not match the body
// as kept. The first matching header wins, and its value must parse whole: "1024" gives 1024,
// while "", "-1" or "12x" give nothing.
std::optional<std::size_t> declared_body_length(const HttpHeaders& headers) {
    const auto header = [&headers](std::string_view name) -> const std::string* {
        const auto found = std::find_if(headers.begin(), headers.end(),
                                        [&](const auto& h) { return same_name(h.first, name); });
        return found == headers.end() ? nullptr : &found->second;
    };
    const std::string* encoding = header("Content-Encoding");
    const std::string* text = header("Content-Length");
    if (text == nullptr || (encoding != nullptr && !same_name(*encoding, "identity")))
        return std::nullopt;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return length;
}

// Only a lock-free store. The transfers notice it in on_progress, and http_blocking checks it
// before it starts.
void abort_all_transfers() {
    g_aborting.store(true);
}

void init_curl() {
    // A function-local static is initialised once, even across threads. If curl_global_init fails,
    // the exception leaves `ready` unset, so a later call tries again.
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
        return true;
    }();
    (void)ready;
}

// Kept on the heap so that `this`, given to libcurl as every callback's data pointer, stays at one
// address for the handle's whole life.
struct CurlTransfer::State {
    HttpExchange request;
    HttpResult result;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};
    std::string abort_reason;   // why one of our callbacks stopped the transfer
    bool body_started = false;  // the body of the last reply has begun
    // Bytes taken from the current reply only; start_reply sets it back to zero for each reply in
    // a redirect chain.
    std::size_t body_received = 0;
    std::function<void()> resume;  // set by the driver
    // Why one of our callbacks failed, kept without allocating.
    char callback_error[256] = {};

    // The handle is cleaned up before the header list, because CURLOPT_HTTPHEADER keeps pointing
    // at that list until then.
    ~State() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(header_list);
    }

    // Runs the work of a callback. An exception must not cross libcurl's C frames: it is kept as
    // the transfer's failure and the callback answers `failed`, which makes libcurl end the
    // transfer.
    template <class Result, class Work>
    static Result guarded(void* self, Result failed, Work&& work) noexcept {
        auto* state = static_cast<State*>(self);
        try {
            return work(*state);
        } catch (const std::exception& e) {
            state->keep_failure(e.what());
        } catch (...) {
            state->keep_failure("unknown exception");
        }
        return failed;
    }

    // snprintf cuts a long message to the buffer's size and ends it with a zero, without
    // allocating, so this still works when memory has run out.
    void keep_failure(const char* what) noexcept {
        std::snprintf(callback_error, sizeof callback_error, "a transfer callback failed: %s",
                      what);
    }

    // A status line starts a new reply (a redirect or an interim one): forget the previous one.
    void start_reply(std::string_view line) {
        // The whole result is reset, so that the headers of a 301 or a 100 reply do not mix with
        // those of the final reply.
        result = HttpResult{};
        body_started = false;
        body_received = 0;
        // For "HTTP/1.1 404 Not Found", rest is "404 Not Found" and from_chars reads 404, leaving
        // end at " Not Found", which trims to "Not Found". "HTTP/2 200" gives status 200 and an
        // empty reason, and a line with no space leaves status at 0.
        const auto after_version = line.find(' ');
        if (after_version == std::string_view::npos)
            return;
        const auto rest = line.substr(after_version + 1);
        const auto [end, ec] =
            std::from_chars(rest.data(), rest.data() + rest.size(), result.status);
        if (ec == std::errc())
            result.reason = std::string(trim(std::string_view(end, rest.data() + rest.size())));
    }

    void take_header_line(std::string_view line) {
        // The lines come trimmed, so the blank line that ends a header block is empty here.
        if (line.starts_with("HTTP/")) {
            start_reply(line);
        } else if (line.empty()) {
            result.headers_done = true;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // A line with no colon is ignored. Repeated names are all kept, in the order they
            // arrive.
            result.headers.emplace_back(std::string(line.substr(0, colon)),
                                        std::string(trim(line.substr(colon + 1))));
        }
    }

    // Room for the whole body at once, so that a large picture is not copied as it grows.
    void reserve_body() {
        // A length that is unknown or above kMaxBodyReserve reserves nothing, and the body then
        // grows through append.
        const std::optional<std::size_t> length = declared_body_length(result.headers);
        if (length && *length <= kMaxBodyReserve)
            result.body.reserve(*length);
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        // Returning any count other than size * count makes libcurl fail the transfer, which is
        // how 0 refuses a line.
        return guarded(self, size_t{0}, [&](State& state) -> size_t {
            const std::string_view line = trim(std::string_view(data, size * count));
            // The length is measured after the line end is trimmed off.
            if (line.size() > kMaxHeaderLine) {
                state.abort_reason =
                    fmt::format("reply header line longer than {} bytes ({} bytes)", kMaxHeaderLine,
                                line.size());
                return 0;
            }
            state.take_header_line(line);
            return size * count;
        });
    }

    // True, with the failure noted, when a body of `total` bytes breaks the exchange's bound.
    bool too_long(std::size_t total) {
        const std::size_t bound = request.max_body_bytes;
        // With a bound of 1000, a total of 1000 passes and 1001 fails. A bound of 0 never fails.
        if (bound == 0 || total <= bound)
            return false;
        abort_reason = fmt::format("reply body longer than {} bytes", bound);
        result.body_too_long = true;
        return true;
    }

    // Called at least once a second, also while nothing moves.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A nonzero return makes libcurl abort the transfer. guarded's failure value of 1 does the
        // same when the work throws.
        return guarded(self, 1, [](State& state) {
            if (!g_aborting.load())
                return 0;
            state.abort_reason = kStoppingText;
            return 1;
        });
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        return guarded(self, size_t{0}, [&](State& state) -> size_t {
            const std::string_view block(data, size * count);
            // The first body block comes only after the last reply's headers are complete, so the
            // declared length is final here.
            if (!state.body_started) {
                state.body_started = true;
                // A body that says it is too long is refused before any of it is taken.
                if (state.too_long(declared_body_length(state.result.headers).value_or(0)))
                    return 0;
                if (!state.request.body_sink)
                    state.reserve_body();
            }
            // libcurl passes decoded data, so the bound counts bytes after decompression.
            if (state.too_long(state.body_received + block.size()))
                return 0;
            // A paused block is not counted. libcurl offers the same block again after unpausing,
            // and it is counted then.
            if (state.request.body_sink &&
                !state.request.body_sink->take(state.result, block, state.resume))
                return CURL_WRITEFUNC_PAUSE;
            state.body_received += block.size();
            if (!state.request.body_sink)
                state.result.body.append(block);
            return block.size();
        });
    }

    // Every connection, to a peer or a proxy, is opened here: none to the service itself.
    static curl_socket_t on_open_socket(void* self, curlsocktype, curl_sockaddr* address) {
        // Returning CURL_SOCKET_BAD makes libcurl fail the connection attempt, so nothing is sent.
        return guarded(self, CURL_SOCKET_BAD, [&](State& state) {
            if (is_own_address(&address->addr)) {
                state.abort_reason = kOwnAddressText;
                return CURL_SOCKET_BAD;
            }
            // SOCK_CLOEXEC keeps the descriptor out of any program the process executes.
            return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        });
    }

    // Before each request, redirects included, once its connection stands: through a proxy the
    // connection says nothing of the address asked for, the URL does.
    static int on_request_ready(void* self, char*, char*, int, int) {
        // The effective URL is that of the request about to go out, redirects included. This
        // catches a redirect to the service's own port even when on_open_socket saw only a proxy's
        // address.
        return guarded(self, int{CURL_PREREQFUNC_ABORT}, [](State& state) -> int {
            const char* url = nullptr;
            curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &url);
            if (url != nullptr && is_own_url(url)) {
                state.abort_reason = kOwnAddressText;
                return CURL_PREREQFUNC_ABORT;
            }
            return CURL_PREREQFUNC_OK;
        });
    }

    void set_headers() {
        for (const auto& [name, value] : request.headers) {
            // "Name:" would remove a header of libcurl's; "Name;" sends it empty.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            header_list = curl_slist_append(header_list, line.c_str());
        }
        // The body goes out unchanged: no content type of libcurl's, no 100-continue round trip.
        for (const char* name : {"Content-Type", "Expect"}) {
            if (!has_header(request.headers, name))
                header_list = curl_slist_append(header_list, (std::string(name) + ":").c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    }

    void set_method() {
        // A POST or a PUT given no body still sends one, empty.
        const bool sends_body =
            request.body.has_value() || request.method == "POST" || request.method == "PUT";
        if (sends_body) {
            // libcurl reads the body from our copy while the transfer runs.
            if (!request.body)
                request.body.emplace();
            // The size is set explicitly, so libcurl does not measure the body as a C string: an
            // empty body or one with zero bytes inside goes out as it is.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        }
        // For example, POST with a body and GET without one need nothing more. PUT sends its body
        // under the custom method "PUT", and DELETE without a body becomes a custom request on a
        // GET setup.
        if (request.method != (sends_body ? "POST" : "GET"))
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    void set_behaviour() {
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // With NOSIGNAL, libcurl raises no signals for its timeouts, which a process with several
        // threads requires.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
        // An empty string accepts every encoding libcurl supports and has libcurl decode it. This
        // is why declared_body_length ignores lengths of encoded bodies.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, kNoProxyHosts);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_limit);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.low_speed_time.count()));
        // A value of 0 means no total limit in libcurl, which matches HttpExchange's meaning for
        // it.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.total_timeout.count()));
        if (request.receive_block > 0)
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.receive_block);
        // Progress must be switched on, or libcurl never calls on_progress, and
        // abort_all_transfers could not stop a transfer.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &State::on_open_socket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &State::on_request_ready);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }

    // The callback failure comes first, then the reason a callback gave for stopping, then
    // libcurl's own message, then libcurl's generic text for the code.
    std::string failure_text(CURLcode code) const {
        if (callback_error[0] != '\0')
            return callback_error;
        if (!abort_reason.empty())
            return abort_reason;
        return error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
    }
};

// The request is moved into the State before the options are set, because the body pointer and
// header list point into state_->request and must live as long as the handle.
CurlTransfer::CurlTransfer(HttpExchange request) : state_(std::make_unique<State>()) {
    init_curl();
    state_->request = std::move(request);
    state_->easy = curl_easy_init();
    if (state_->easy == nullptr)
        throw std::runtime_error("libcurl could not create a transfer");
    state_->set_behaviour();
    state_->set_method();
    state_->set_headers();
}

CurlTransfer::~CurlTransfer() = default;

void* CurlTransfer::easy() const {
    return state_->easy;
}

// on_body passes this function to the body sink each time. If it was never set, the sink receives
// an empty function.
void CurlTransfer::on_resume(std::function<void()> resume) {
    state_->resume = std::move(resume);
}

// For example, when a sink throws std::bad_alloc, the callback returns 0, libcurl ends with a
// write error, and error becomes "a transfer callback failed: " followed by the exception's text.
HttpResult CurlTransfer::finish(int code) {
    state_->result.callback_failed = state_->callback_error[0] != '\0';
    if (code != CURLE_OK)
        state_->result.error = state_->failure_text(static_cast<CURLcode>(code));
    return std::move(state_->result);
}

HttpResult http_blocking(const HttpExchange& request) {
    // A stop that comes during curl_easy_perform is caught instead by on_progress, within a
    // second.
    if (g_aborting.load()) {
        HttpResult stopped;
        stopped.error = kStoppingText;
        return stopped;
    }
    CurlTransfer transfer(request);
    // curl_easy_perform runs the whole exchange, every callback included, on the calling thread.
    return transfer.finish(curl_easy_perform(static_cast<CURL*>(transfer.easy())));
}

// Only IPv4 is asked for, and only the first resolved address is tried. A name that does not
// resolve counts as not in use.
bool is_port_in_use(int port, const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool connected = false;
    const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd >= 0) {
        connected = connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(found);
    return connected;
}

namespace {

// Letters, digits and - . _ ~ are kept, and every other byte is percent-encoded on its own: "a
// b&c" becomes "a%20b%26c".
std::string url_encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

std::string url_with_params(const std::string& url, const HttpHeaders& params) {
    if (params.empty())
        return url;
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty())
            query += '&';
        query += url_encode(name) + "=" + url_encode(value);
    }
    // find gives npos when there is no '#', and min clamps that to the length, so the final substr
    // is empty.
    const auto fragment_at = std::min(url.find('#'), url.size());
    std::string out = url.substr(0, fragment_at);
    if (out.find('?') == std::string::npos)
        out += '?';
    else if (out.back() != '?' && out.back() != '&')
        out += '&';
    return out + query + url.substr(fragment_at);
}
