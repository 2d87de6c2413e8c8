/*
 * Installs a signal handler that aborts outbound transfers and bounds the time left to end.
 * Stopping the server races a grace timer against the drained callback, and whichever comes first
 * stops the loop.
 */
#include "server/shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "pools.h"
#include "tools/net.h"

namespace {

constexpr unsigned kHardLimitSeconds = 2;
constexpr std::chrono::milliseconds kGrace{1000};

std::atomic<int> g_signals{0};
struct sigaction g_previous[NSIG];

void on_signal(int signal) {
    abort_all_transfers();
    // fetch_add returns the count from before this signal, so only the first one gets past; any
    // later signal exits at once with 128 plus its number, e.g. 130 for SIGINT.
    if (g_signals.fetch_add(1) > 0) {
        ::_exit(128 + signal);
    }
    // Default action of SIGALRM: the process ends, whatever holds it up.
    ::alarm(kHardLimitSeconds);
    // The first signal is passed on to the handler saved by escalate_signal, unless that was the
    // default or ignore.
    const auto before = g_previous[signal].sa_handler;
    if (before != SIG_DFL && before != SIG_IGN) {
        before(signal);
    }
}

}  // namespace

void escalate_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, &g_previous[signal]);
}

void stop_serving(HttpServer& server, boost::asio::io_context& loop) {
    abort_all_transfers();
    AioSession::instance().close();
    auto deadline = std::make_shared<boost::asio::steady_timer>(loop, kGrace);
    // Both callbacks capture the shared_ptr, which keeps the timer alive; a cancelled wait reports
    // an error and stops nothing.
    deadline->async_wait([&loop, deadline](const boost::system::error_code& ec) {
        if (!ec) {
            loop.stop();
        }
    });
    server.stop([&loop, deadline] {
        deadline->cancel();
        loop.stop();
    });
}
