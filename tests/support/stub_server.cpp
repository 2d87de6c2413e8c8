#include "support/stub_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace stub {

// An absent header gives an empty string, the same as a header sent with an empty value;
// has_header separates the two.
std::string Request::header(const std::string& lower_name) const {
    auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
}

bool Request::has_header(const std::string& lower_name) const {
    return headers.count(lower_name) > 0;
}

Response json_response(const std::string& json_text, int status) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = json_text;
    return r;
}

namespace {

// Each byte goes through unsigned char, so bytes above 127 reach std::tolower as non-negative
// values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "%XX" sequences decoded, as a web server does before looking a path up.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "a%20b" becomes "a b", while
        // "100%" and "%zz" are copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Two hex digits read in base 16 give 0 to 255, which becomes one byte of the path.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Request to_request(const http::request<http::string_body>& in) {
    Request r;
    r.method = std::string(in.method_string());
    r.target = std::string(in.target());
    // Only the part before the first '?' is decoded: "/x%2Fy?a=%20" gives path "/x/y" and the raw
    // query "a=%20". With no '?', npos makes substr take the whole target.
    const auto q = r.target.find('?');
    r.path = percent_decoded(r.target.substr(0, q));
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    // For a repeated header name the map keeps the last value, while header_names records every
    // occurrence in order.
    for (const auto& field : in) {
        const std::string name = lower(std::string(field.name_string()));
        r.headers[name] = std::string(field.value());
        r.header_names.push_back(name);
    }
    r.body = in.body();
    return r;
}

}  // namespace

// The loop's concurrency hint is 1 because only the one thread runs it. seen needs the mutex
// because serve appends on that thread while requests() reads from the test thread.
struct StubServer::Impl {
    Handler handler;
    asio::io_context loop{1};
    asio::ip::tcp::acceptor acceptor{loop};
    std::thread thread;
    unsigned short port = 0;
    mutable std::mutex mutex;
    std::vector<Request> seen;

    // The buffer lives across requests because it may already hold bytes of the next request on
    // the connection. Each message needs a fresh parser, whose body limit is raised to 256 MiB.
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        try {
            while (true) {
                http::request_parser<http::string_body> parser;
                parser.body_limit(256 * 1024 * 1024);
                co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
                auto in = parser.release();
                Request request = to_request(in);
                {
                    std::lock_guard lock(mutex);
                    // The request is recorded before the handler runs, so it is logged even when
                    // the handler throws; a thrown std::exception ends the connection through the
                    // catch below.
                    seen.push_back(request);
                }
                Response out = handler(request);
                // The timer is awaited on the loop, so other connections keep being served while
                // this reply waits.
                if (out.delay.count() > 0) {
                    asio::steady_timer timer(loop, out.delay);
                    co_await timer.async_wait(asio::use_awaitable);
                }
                // Raw bytes bypass Beast's framing, so the connection is closed right after them
                // instead of being reused.
                if (out.raw) {
                    co_await asio::async_write(stream.socket(), asio::buffer(*out.raw),
                                               asio::use_awaitable);
                    break;
                }
                // The reply uses the request's HTTP version and keep-alive setting;
                // prepare_payload fills in Content-Length from the body.
                http::response<http::string_body> reply{static_cast<http::status>(out.status),
                                                        in.version()};
                for (const auto& [name, value] : out.headers) {
                    reply.set(name, value);
                }
                reply.body() = out.body;
                reply.keep_alive(in.keep_alive());
                reply.prepare_payload();
                co_await http::async_write(stream, reply, asio::use_awaitable);
                if (!reply.keep_alive()) {
                    break;
                }
            }
        } catch (const std::exception&) {
            // The peer closed the connection or sent garbage; nothing to do for a stand-in.
        }
        // The error_code overload keeps a failed shutdown, such as on a peer that already left,
        // from throwing out of the coroutine.
        beast::error_code ec;
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }

    asio::awaitable<void> accept_loop() {
        while (true) {
            // as_tuple returns an accept error instead of throwing it, and any error ends the
            // accept loop.
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) {
                co_return;
            }
            // Each connection is detached so the loop can accept the next one at once.
            asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
        }
    }
};

StubServer::StubServer(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    // Port 0 lets the OS pick a free port, which is read back once listening starts.
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The accept loop is spawned before the thread starts, so run() finds work and does not return
    // at once.
    asio::co_spawn(impl_->loop, impl_->accept_loop(), asio::detached);
    impl_->thread = std::thread([this] { impl_->loop.run(); });
}

StubServer::~StubServer() {
    // stop makes run() return without resuming pending coroutines; the join must finish before
    // Impl is destroyed.
    impl_->loop.stop();
    impl_->thread.join();
}

unsigned short StubServer::port() const {
    return impl_->port;
}

std::string StubServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

// A copy is returned so the caller can inspect it without the lock while the server keeps
// appending.
std::vector<Request> StubServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

void StubServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->seen.clear();
}

}  // namespace stub
