#include "pools.h"

#include <curl/curl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace asio = boost::asio;

namespace {

constexpr long kMaxConnections = 100;

HttpResult failure(const char* text) {
    HttpResult result;
    result.error = text;
    return result;
}

// A socket of libcurl's watched by the loop. The descriptor is released, never closed: the socket
// is libcurl's to close.
struct SocketWatch {
    SocketWatch(asio::io_context& loop, curl_socket_t fd) : fd(fd), descriptor(loop) {}
    ~SocketWatch() { stop(); }
    void stop() {
        stopped = true;
        descriptor.release();
    }

    curl_socket_t fd;
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;        // the CURL_POLL_* events libcurl last asked for
    bool reading = false;  // a wait for readability is pending
    bool writing = false;  // a wait for writability is pending
    bool stopped = false;
};

// One exchange in flight and the wake-up of the task that waits for it.
struct Transfer {
    Transfer(HttpExchange request, asio::io_context& loop)
        : curl(std::move(request)), wake(loop, asio::steady_timer::time_point::max()) {}

    void end(HttpResult outcome) {
        result = std::move(outcome);
        done = true;
        wake.cancel();
    }

    CurlTransfer curl;
    asio::steady_timer wake;
    bool done = false;
    HttpResult result;
    // Set when the loop could not do its part for the transfer inside one of libcurl's callbacks;
    // the transfer is ended with it once libcurl has returned.
    const char* loop_failure = nullptr;
};

constexpr const char* kSocketWatchFailed = "the event loop could not watch the transfer's socket";
constexpr const char* kTimerFailed = "the event loop could not set the transfers' timer";

}  // namespace

struct CurlMulti::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(asio::io_context& loop);
    ~Impl() { close(); }

    std::shared_ptr<Transfer> start(HttpExchange request);
    void close();
    // Lets a transfer that paused for room for its body go on.
    void resume(const std::shared_ptr<Transfer>& transfer);

  private:
    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*);
    static int on_timer(CURLM*, long timeout_ms, void* self);
    bool watch(curl_socket_t fd, int what);
    void unwatch(curl_socket_t fd);
    void wait(const std::shared_ptr<SocketWatch>& watch, bool for_read);
    void set_timer(long timeout_ms);
    void act(curl_socket_t fd, int events);
    void collect_finished();
    void fail_in_callback(CURL* easy, const char* why) noexcept;
    void end_failed();

    asio::io_context& loop_;
    CURLM* multi_ = nullptr;
    bool closed_ = false;
    // Reset on close, so that nothing of ours on the loop outlives the client's use of it.
    std::optional<asio::steady_timer> timer_;
    bool timer_armed_ = false;    // a wait on timer_ is pending
    bool action_posted_ = false;  // a call of libcurl's timeout action is posted
    std::map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
    std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
};

CurlMulti::Impl::Impl(asio::io_context& loop) : loop_(loop), timer_(std::in_place, loop) {
    init_curl();
    multi_ = curl_multi_init();
    if (multi_ == nullptr)
        throw std::runtime_error("libcurl could not create the shared client");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
    // Idle connections stay for the next exchanges (libcurl keeps only four per transfer under
    // way): the kernel is called several times for each picture, in bursts.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxConnections);
}

std::shared_ptr<Transfer> CurlMulti::Impl::start(HttpExchange request) {
    auto transfer = std::make_shared<Transfer>(std::move(request), loop_);
    CURL* easy = static_cast<CURL*>(transfer->curl.easy());
    transfer->curl.on_resume([self = weak_from_this(), weak = std::weak_ptr<Transfer>(transfer)] {
        const auto impl = self.lock();
        const auto paused = weak.lock();
        if (impl && paused)
            impl->resume(paused);
    });
    if (closed_)
        transfer->end(failure("the asynchronous HTTP client is closed"));
    else if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
        transfer->end(failure("the asynchronous HTTP client could not start the transfer"));
    else
        transfers_.emplace(easy, transfer);
    end_failed();
    return transfer;
}

void CurlMulti::Impl::close() {
    if (closed_)
        return;
    closed_ = true;
    for (auto& [easy, transfer] : std::exchange(transfers_, {})) {
        curl_multi_remove_handle(multi_, easy);
        transfer->end(failure("the asynchronous HTTP client was closed during the transfer"));
    }
    for (auto& [fd, watch] : std::exchange(sockets_, {}))
        watch->stop();
    timer_.reset();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

void CurlMulti::Impl::resume(const std::shared_ptr<Transfer>& transfer) {
    if (closed_ || transfer->done)
        return;
    // libcurl may hand the held-back body over right here.
    curl_easy_pause(static_cast<CURL*>(transfer->curl.easy()), CURLPAUSE_CONT);
    collect_finished();
    end_failed();
}

// libcurl's callbacks are C frames: nothing may be thrown through them. What fails there ends the
// transfer it concerns, right after libcurl has returned.
int CurlMulti::Impl::on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void*) {
    auto* impl = static_cast<Impl*>(self);
    try {
        if (what == CURL_POLL_REMOVE)
            impl->unwatch(fd);
        else if (!impl->closed_ && !impl->watch(fd, what))
            impl->fail_in_callback(easy, kSocketWatchFailed);
    } catch (...) {
        impl->fail_in_callback(easy, kSocketWatchFailed);
    }
    return 0;
}

int CurlMulti::Impl::on_timer(CURLM*, long timeout_ms, void* self) {
    auto* impl = static_cast<Impl*>(self);
    try {
        impl->set_timer(timeout_ms);
    } catch (...) {
        // Without the timer libcurl's time limits would never fire: every transfer ends.
        for (auto& [easy, transfer] : impl->transfers_)
            impl->fail_in_callback(easy, kTimerFailed);
    }
    return 0;
}

void CurlMulti::Impl::fail_in_callback(CURL* easy, const char* why) noexcept {
    const auto found = transfers_.find(easy);
    if (found != transfers_.end() && found->second->loop_failure == nullptr)
        found->second->loop_failure = why;
}

void CurlMulti::Impl::end_failed() {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        const auto transfer = it->second;
        if (transfer->loop_failure == nullptr) {
            ++it;
            continue;
        }
        CURL* easy = it->first;
        it = transfers_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        transfer->end(failure(transfer->loop_failure));
    }
}

bool CurlMulti::Impl::watch(curl_socket_t fd, int what) {
    auto& watch = sockets_[fd];
    if (!watch) {
        watch = std::make_shared<SocketWatch>(loop_, fd);
        boost::system::error_code ec;
        watch->descriptor.assign(fd, ec);
        if (ec) {
            sockets_.erase(fd);
            return false;
        }
    }
    watch->wanted = what;
    if (what & CURL_POLL_IN)
        wait(watch, true);
    if (what & CURL_POLL_OUT)
        wait(watch, false);
    return true;
}

void CurlMulti::Impl::unwatch(curl_socket_t fd) {
    const auto found = sockets_.find(fd);
    if (found == sockets_.end())
        return;
    found->second->stop();
    sockets_.erase(found);
}

// Waits for one direction of a socket; while libcurl still wants that direction afterwards,
// waits again.
void CurlMulti::Impl::wait(const std::shared_ptr<SocketWatch>& watch, bool for_read) {
    bool& pending = for_read ? watch->reading : watch->writing;
    if (pending)
        return;
    pending = true;
    const auto kind = for_read ? asio::posix::descriptor_base::wait_read
                               : asio::posix::descriptor_base::wait_write;
    watch->descriptor.async_wait(kind, [self = weak_from_this(), watch,
                                        for_read](boost::system::error_code ec) {
        (for_read ? watch->reading : watch->writing) = false;
        const auto impl = self.lock();
        if (!impl || watch->stopped || ec == asio::error::operation_aborted)
            return;
        impl->act(watch->fd, ec ? CURL_CSELECT_ERR : for_read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
        if (!watch->stopped && (watch->wanted & (for_read ? CURL_POLL_IN : CURL_POLL_OUT)))
            impl->wait(watch, for_read);
    });
}

// libcurl asks for a new timeout after nearly every action. Resetting the loop's timer each time
// costs more than the transfers themselves, so "now" is a posted call, and a timer already due
// no later than the new timeout is kept: a call that comes early finds nothing due and asks again.
void CurlMulti::Impl::set_timer(long timeout_ms) {
    if (closed_)
        return;
    if (timeout_ms < 0) {
        timer_->cancel();
        timer_armed_ = false;
        return;
    }
    if (timeout_ms == 0) {
        if (!action_posted_) {
            action_posted_ = true;
            asio::post(loop_, [self = weak_from_this()] {
                if (const auto impl = self.lock()) {
                    impl->action_posted_ = false;
                    impl->act(CURL_SOCKET_TIMEOUT, 0);
                }
            });
        }
        return;
    }
    const auto due = asio::steady_timer::clock_type::now() + std::chrono::milliseconds(timeout_ms);
    if (timer_armed_ && timer_->expiry() <= due)
        return;
    timer_->expires_at(due);
    timer_armed_ = true;
    timer_->async_wait([self = weak_from_this()](boost::system::error_code ec) {
        const auto impl = self.lock();
        if (!impl || ec)
            return;
        impl->timer_armed_ = false;
        impl->act(CURL_SOCKET_TIMEOUT, 0);
    });
}

void CurlMulti::Impl::act(curl_socket_t fd, int events) {
    if (closed_)
        return;
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    collect_finished();
    end_failed();
}

void CurlMulti::Impl::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message is gone once its handle leaves the multi handle: copy what we need first.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto found = transfers_.find(easy);
        if (found == transfers_.end())
            continue;
        const auto transfer = found->second;
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        transfer->end(transfer->curl.finish(code));
    }
}

CurlMulti::CurlMulti(asio::io_context& loop) : impl_(std::make_shared<Impl>(loop)) {}

CurlMulti::~CurlMulti() = default;

Task<HttpResult> CurlMulti::perform(HttpExchange request) {
    const auto transfer = impl_->start(std::move(request));
    while (!transfer->done) {
        boost::system::error_code woken;
        co_await transfer->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    co_return std::move(transfer->result);
}

void CurlMulti::close() {
    impl_->close();
}

AioSession::AioSession() : session_(std::make_unique<CurlMulti>(event_loop())) {
    // The loop is a function-local static that may be destroyed before the single instances at
    // exit; our loop objects must go first.
    std::atexit([] { AioSession::instance().close(); });
}

AioSession::~AioSession() = default;

CurlMulti& AioSession::session() {
    return *session_;
}

void AioSession::close() {
    session_->close();
}

CurlMulti& GetAioSession() {
    return AioSession::instance().session();
}
