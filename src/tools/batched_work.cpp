/*
 * Coalesces the callers of one shared coroutine. Each call queues a caller record and, when no
 * server is active, spawns one. The server runs the work once per batch of queued callers and
 * wakes them all with that run's outcome.
 */
#include "tools/batched_work.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <utility>
#include <vector>

namespace asio = boost::asio;

namespace {

struct Caller {
    Caller() : wake(event_loop(), asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    bool served = false;
    std::exception_ptr error;
};

}  // namespace

struct BatchedWork::State {
    std::function<Task<void>()> work;
    bool running = false;
    std::vector<std::shared_ptr<Caller>> next;  // served by the run after the current one
};

namespace {

// Runs the work for those who asked, as long as someone asks.
Task<void> serve(std::shared_ptr<BatchedWork::State> state) {
    while (!state->next.empty()) {
        // Taking the list empties it, so callers arriving during this run wait for the next one.
        // For example, A starts run 1, and B and C, arriving meanwhile, share run 2.
        const std::vector<std::shared_ptr<Caller>> batch = std::exchange(state->next, {});
        std::exception_ptr error;
        try {
            co_await state->work();
        } catch (...) {
            error = std::current_exception();
        }
        for (const auto& caller : batch) {
            caller->served = true;
            caller->error = error;
            caller->wake.cancel();
        }
    }
    // Cleared only once no caller is queued, so a later call spawns a fresh server.
    state->running = false;
}

}  // namespace

BatchedWork::BatchedWork(std::function<Task<void>()> work) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
}

Task<void> BatchedWork::run() const {
    auto caller = std::make_shared<Caller>();
    state_->next.push_back(caller);
    if (!state_->running) {
        state_->running = true;
        asio::co_spawn(event_loop(), serve(state_), asio::detached);
    }
    // Cancelling the timer is the wake-up signal, and served confirms that it came from serve.
    while (!caller->served) {
        boost::system::error_code woken;
        co_await caller->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    if (caller->error) {
        std::rethrow_exception(caller->error);
    }
}
