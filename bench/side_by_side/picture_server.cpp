#include "picture_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <charconv>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The picture number of "/pic-<n>.png", when the path has that form.
std::optional<std::size_t> picture_number(std::string_view target) {
    // Accepts only "/pic-", then digits, then ".png". For example, "/pic-12.png" gives 12, while
    // "/pic-.png" or "/pic-1a.png" give nullopt because from_chars must consume every character,
    // and a trailing query fails the suffix check.
    constexpr std::string_view prefix = "/pic-";
    constexpr std::string_view suffix = ".png";
    if (!target.starts_with(prefix) || !target.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits =
        target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    std::size_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

struct PictureServer::Impl {
    std::vector<std::string_view> pictures;
    // A concurrency hint of 1: only the one server thread runs the loop.
    asio::io_context loop{1};
    asio::ip::tcp::acceptor acceptor{loop};
    unsigned short port = 0;
    std::thread thread;

    asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        try {
            while (true) {
                http::request<http::empty_body> request;
                co_await http::async_read(stream, buffer, request, asio::use_awaitable);
                const auto number = picture_number(request.target());
                http::response<http::span_body<const char>> reply;
                reply.version(request.version());
                reply.keep_alive(request.keep_alive());
                // An unparsable path or a number past the last picture gets an empty 404.
                if (number && *number < pictures.size()) {
                    reply.result(http::status::ok);
                    reply.set(http::field::content_type, "image/png");
                    reply.body() = {pictures[*number].data(), pictures[*number].size()};
                } else {
                    reply.result(http::status::not_found);
                }
                reply.prepare_payload();
                co_await http::async_write(stream, reply, asio::use_awaitable);
                // keep_alive was copied from the request, so a client that does not ask for
                // keep-alive ends this coroutine after one reply.
                if (!reply.keep_alive()) {
                    break;
                }
            }
        } catch (const std::exception&) {
            // The client closed the connection.
        }
        beast::error_code ec;
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }

    asio::awaitable<void> accept_loop() {
        while (true) {
            // as_tuple turns a failed accept into an error code instead of an exception, and any
            // error ends accepting.
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) {
                co_return;
            }
            asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
        }
    }
};

PictureServer::PictureServer(std::vector<std::string_view> pictures)
    : impl_(std::make_unique<Impl>()) {
    impl_->pictures = std::move(pictures);
    // Port 0 lets the system choose a free port, which is read back into `port` for url().
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->loop, impl_->accept_loop(), asio::detached);
    impl_->thread = std::thread([this] { impl_->loop.run(); });
}

PictureServer::~PictureServer() {
    impl_->loop.stop();
    impl_->thread.join();
}

std::string PictureServer::url(std::size_t index) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/pic-" + std::to_string(index) +
           ".png";
}
