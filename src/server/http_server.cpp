/*
 * Serves HTTP/1.1 on an Asio io_context with Beast, running one coroutine per connection and
 * handing each parsed request to the Dispatcher, whose OutgoingReply is written back. accept_loop
 * accepts sockets and passes them to take(), which enforces the connection bound. serve() owns
 * each Connection on its coroutine frame and registers its address in Impl::connections, which
 * close_longest_idle and stop() scan. The busy, waiting and closing flags, set by exchange() and
 * by eviction, decide which connections may be closed to make room or cancelled on stop.
 * Coroutines hold a shared_ptr to Impl, so it outlives HttpServer while any of them runs.
 */
#include "server/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The accept retry pause starts here and doubles after each failed accept: 10, 20, 40 … 640, then
// it is capped at 1000 ms.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLastAcceptPause{1000};

// Clients held at once. Descriptors beyond these stay for the service's own use (its peers, its
// files and logs), so that clients that hold connections open cannot starve it.
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kReservedDescriptors = 256;
// The floor of the bound, kept even when the descriptor limit leaves no room above the reserve.
constexpr std::size_t kMinConnections = 16;

// The connection bound under the process's descriptor limit.
std::size_t connection_bound() {
    rlimit limit{};
    // A failed query or an unlimited descriptor count gives the full kMaxConnections.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxConnections;
    }
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // Subtracting only when the limit is larger avoids unsigned wrap-around on a small limit.
    const std::size_t room =
        descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 0;
    // A limit of 1024 leaves 768, clamped to 256; a limit of 300 leaves 44, used as is; a limit of
    // 200 leaves 0, raised to 16.
    return std::clamp(room, kMinConnections, kMaxConnections);
}

bool out_of_descriptors(const boost::system::error_code& ec) {
    // Covers both per-process and system-wide descriptor exhaustion, the two failures that
    // accept_loop answers by evicting an idle connection.
    return ec == asio::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

void info_line(const std::string& text) {
    std::fprintf(stderr, "INFO:     %s\n", text.c_str());
    std::fflush(stderr);
}

std::string endpoint_text(const asio::ip::tcp::endpoint& e) {
    return e.address().to_string() + ":" + std::to_string(e.port());
}

std::optional<std::string> header_of(const http::request<http::string_body>& in,
                                     beast::string_view name) {
    const auto found = in.find(name);
    if (found == in.end()) {
        return std::nullopt;
    }
    return std::string(found->value());
}

IncomingRequest to_incoming(const http::request<http::string_body>& in, const std::string& peer) {
    IncomingRequest r;
    r.method = std::string(in.method_string());
    const std::string target(in.target());
    // The query is cut at the first '?', so "/siyuan/icon?x=1" becomes "/siyuan/icon"; with no
    // '?', find gives npos and substr keeps the whole target.
    r.path = target.substr(0, target.find('?'));
    // Any version other than 10 (HTTP/1.0) is reported as "1.1".
    r.version = in.version() == 10 ? "1.0" : "1.1";
    // has_content_type tells an absent header apart from one sent empty.
    if (auto found = in.find(http::field::content_type); found != in.end()) {
        r.has_content_type = true;
        r.content_type = std::string(found->value());
    }
    r.body = in.body();
    r.peer = peer;
    // Absent headers stay nullopt, which is_foreign_request reads as not sent.
    r.host = header_of(in, "Host");
    r.origin = header_of(in, "Origin");
    r.sec_fetch_site = header_of(in, "Sec-Fetch-Site");
    return r;
}

OutgoingReply refusal(int status, const char* detail) {
    // Builds {"detail":"…"} by concatenation; both callers pass fixed texts.
    return {status, "application/json", std::string("{\"detail\":\"") + detail + "\"}"};
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
    // Lives on serve()'s coroutine frame; Impl::connections holds only its address, and serve()
    // erases it before the frame ends.
    struct Connection {
        beast::tcp_stream stream;
        // True from dispatch until the reply is written; stop() leaves such connections running so
        // their reply still goes out.
        bool busy = false;
        bool waiting = false;  // for the next request: idle
        std::chrono::steady_clock::time_point idle_since{};
        bool closing = false;  // closed to make room; its task has yet to end
    };

    Impl(asio::io_context& l, Dispatcher d) : loop(l), acceptor(l), dispatcher(std::move(d)) {}

    asio::io_context& loop;
    asio::ip::tcp::acceptor acceptor;
    Dispatcher dispatcher;
    // Also holds connections already closed to make room whose serve() task is still unwinding;
    // open_connections() skips those.
    std::set<Connection*> connections;
    // Replaced in start() by connection_bound().
    std::size_t max_connections = kMaxConnections;
    bool stopping = false;
    // Set by stop(), then run and cleared by check_drained() once the last connection ends.
    std::function<void()> drained;

    std::size_t open_connections() const {
        // Closing connections are left out because their descriptors are already released, so they
        // take no slot under the bound.
        return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                      [](Connection* c) { return !c->closing; }));
    }

    // Closes the connection that has waited longest for a request, as a server drains idle
    // keep-alive connections to make room; false when none is idle. Its descriptor is free at once.
    bool close_longest_idle() {
        Connection* longest = nullptr;
        for (Connection* c : connections) {
            // Only connections blocked reading their next request qualify, and the one with the
            // earliest idle_since wins.
            if (c->waiting && !c->closing && (!longest || c->idle_since < longest->idle_since)) {
                longest = c;
            }
        }
        if (longest == nullptr) {
            return false;
        }
        longest->closing = true;
        // Closing the stream aborts the pending read in exchange(), which then sees closing and
        // ends the loop; serve() erases the entry afterwards.
        longest->stream.close();
        return true;
    }

    void check_drained() {
        if (stopping && connections.empty() && drained) {
            // Moved out and cleared before the call, so a re-entrant check or a later connection
            // end cannot run it twice.
            auto done = std::move(drained);
            drained = nullptr;
            done();
        }
    }

    // A reply to HEAD carries the headers of the reply alone, its length included.
    asio::awaitable<void> write_reply(Connection& c, const OutgoingReply& out, unsigned version,
                                      bool keep_alive, bool head = false) {
        http::response<http::string_body> reply{static_cast<http::status>(out.status), version};
        reply.set(http::field::server, "brimwell-server");
        reply.set(http::field::content_type, out.content_type);
        reply.body() = out.body;
        reply.keep_alive(keep_alive);
        // Called after the body and keep_alive are set, so the Content-Length and Connection
        // headers match both.
        reply.prepare_payload();
        // The write gets the same kIdleSeconds deadline; if it expires, the write throws and
        // serve() catches it.
        c.stream.expires_after(std::chrono::seconds(kIdleSeconds));
        if (head) {
            http::response_serializer<http::string_body> serializer(reply);
            co_await http::async_write_header(c.stream, serializer, asio::use_awaitable);
            co_return;
        }
        co_await http::async_write(c.stream, reply, asio::use_awaitable);
    }

    // One request: read, dispatch, answer. False when the connection must end.
    asio::awaitable<bool> exchange(Connection& c, beast::flat_buffer& buffer,
                                   const std::string& peer) {
        // A fresh parser is used per request, while the buffer is shared across the connection so
        // that bytes read past one request are kept for the next.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        c.stream.expires_after(std::chrono::seconds(kIdleSeconds));
        // Marks the connection as evictable until the read completes; idle_since decides the
        // eviction order.
        c.waiting = true;
        c.idle_since = std::chrono::steady_clock::now();
        auto [ec, _] = co_await http::async_read(c.stream, buffer, parser,
                                                 asio::as_tuple(asio::use_awaitable));
        c.waiting = false;
        // An eviction closed the stream during the read, so whatever error resulted, the
        // connection ends without a reply.
        if (c.closing) {
            co_return false;
        }
        if (ec == http::error::body_limit) {
            // A too-large body gets a 413 as HTTP/1.1 and the connection closes, since the rest of
            // that body is unread.
            co_await write_reply(c, refusal(413, "Request Entity Too Large"), 11, false);
            co_return false;
        }
        // A peer close, a cancellation from stop() or eviction, or an idle timeout ends the
        // connection silently.
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
            ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset) {
            co_return false;
        }
        if (ec) {
            // Any other read error means a malformed request: answer 400, then close.
            co_await write_reply(c, refusal(400, "Bad Request"), 11, false);
            co_return false;
        }
        auto in = parser.release();
        // Set before dispatch so stop() does not cancel this connection while its reply is
        // pending.
        c.busy = true;
        IncomingRequest request = to_incoming(in, peer);
        // The log line uses the full target with its query, unlike request.path.
        const std::string line =
            request.method + " " + std::string(in.target()) + " HTTP/" + request.version;
        OutgoingReply out = co_await dispatcher(std::move(request));
        info_line(peer + " - \"" + line + "\" " + std::to_string(out.status));
        // During shutdown the reply announces close, so a busy connection ends after this answer.
        const bool keep_alive = in.keep_alive() && !stopping;
        co_await write_reply(c, out, in.version(), keep_alive, in.method() == http::verb::head);
        c.busy = false;
        co_return keep_alive;
    }

    asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
        // Keeps Impl alive while this connection's coroutine runs, even after HttpServer is
        // destroyed.
        auto self = shared_from_this();
        beast::error_code ignored;
        const std::string peer = endpoint_text(socket.remote_endpoint(ignored));
        Connection c{beast::tcp_stream(std::move(socket))};
        // Registered before the first read so that stop() and eviction can see it.
        connections.insert(&c);
        beast::flat_buffer buffer;
        try {
            while (!stopping) {
                const bool keep_going = co_await exchange(c, buffer, peer);
                if (!keep_going) {
                    break;
                }
            }
        } catch (const std::exception&) {
            // The peer went away or the write timed out: this connection ends, the server goes on.
        }
        // Errors are ignored because the peer or an eviction may already have closed the socket.
        c.stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        c.stream.close();
        connections.erase(&c);
        // Under stop(), the last connection to end triggers the drained callback.
        check_drained();
    }

    // At the bound the longest-idle connection makes room for the new one; with none idle, the
    // new one is closed.
    void take(asio::ip::tcp::socket socket) {
        // An evicted connection leaves open_connections() at once, so after one eviction the new
        // socket fits under the bound.
        if (open_connections() >= max_connections && !close_longest_idle()) {
            beast::error_code ignored;
            socket.close(ignored);
            return;
        }
        asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
    }

    // An accept that fails for want of descriptors closes the longest-idle connection and tries
    // again at once. Any other failure, or no idle connection, is retried after a pause that
    // doubles up to a second, instead of at once and for ever.
    asio::awaitable<void> accept_loop() {
        auto self = shared_from_this();
        asio::steady_timer pause(loop);
        auto backoff = kFirstAcceptPause;
        while (acceptor.is_open()) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            // Closing the acceptor, whether by stop() or by the destructor, ends the loop.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
                co_return;
            }
            if (!ec) {
                backoff = kFirstAcceptPause;
                take(std::move(socket));
                continue;
            }
            // Evicting an idle connection frees a descriptor, so the accept is retried without a
            // pause.
            if (out_of_descriptors(ec) && close_longest_idle()) {
                continue;
            }
            pause.expires_after(backoff);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            backoff = std::min(backoff * 2, kLastAcceptPause);
        }
    }
};

HttpServer::HttpServer(asio::io_context& loop, Dispatcher dispatcher)
    : impl_(std::make_shared<Impl>(loop, std::move(dispatcher))) {}

HttpServer::~HttpServer() {
    beast::error_code ignored;
    // Only the acceptor is closed; running connections keep Impl alive and end on their own.
    impl_->acceptor.close(ignored);
}

void HttpServer::start(const std::string& host, int port) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host),
                                           static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    // reuse_address lets a restart bind the port while old connections linger in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // The bound follows the descriptor limit in force when start() runs.
    impl_->max_connections = connection_bound();
    info_line("brimwell-server listening on http://" + endpoint_text(endpoint) +
              " (press CTRL+C to quit)");
    asio::co_spawn(impl_->loop, impl_->accept_loop(), asio::detached);
}

void HttpServer::stop(std::function<void()> drained) {
    info_line("Shutting down");
    // Set first, so exchange loops stop after their current request and their replies go out with
    // keep-alive off.
    impl_->stopping = true;
    impl_->drained = std::move(drained);
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto* c : impl_->connections) {
        if (!c->busy) {
            // Cancelling the idle read makes exchange() see operation_aborted and end those
            // connections; busy ones finish their reply first.
            c->stream.socket().cancel(ignored);
        }
    }
    // Runs drained at once when no connection was open.
    impl_->check_drained();
}
