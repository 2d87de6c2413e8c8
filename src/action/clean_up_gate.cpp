/*
 * Keeps the gate's state in one process-wide State: a count of transfer requests, a cleaning flag,
 * the timers of waiting transfers, and a one-at-a-time gate for clean-ups and restores. Each hold
 * is an object whose constructor and destructor update that state. It is returned as a type-erased
 * shared pointer, so its effect lasts until the last copy is gone.
 */
#include "action/clean_up_gate.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <vector>

#include "tools/async_gate.h"

namespace asio = boost::asio;

namespace {

struct State {
    std::size_t transfers = 0;  // running or waiting
    bool cleaning = false;
    // Transfer requests waiting for the clean-up's end; cancelling the timers lets them in.
    std::vector<std::shared_ptr<asio::steady_timer>> waiting;
    AsyncGate maintenance{1};
};

State& state() {
    static State shared;
    return shared;
}

struct TransferHeld {
    TransferHeld() { ++state().transfers; }
    TransferHeld(const TransferHeld&) = delete;
    TransferHeld& operator=(const TransferHeld&) = delete;
    ~TransferHeld() { --state().transfers; }
};

struct CleanUpHeld {
    explicit CleanUpHeld(AsyncGate::Pass held) : pass(std::move(held)) { state().cleaning = true; }
    CleanUpHeld(const CleanUpHeld&) = delete;
    CleanUpHeld& operator=(const CleanUpHeld&) = delete;
    ~CleanUpHeld() {
        state().cleaning = false;
        for (const auto& timer : state().waiting) {
            timer->cancel();
        }
        state().waiting.clear();
    }

    AsyncGate::Pass pass;
};

}  // namespace

Task<CleanUpGate::Hold> CleanUpGate::transfer() {
    // Counted before the wait, so a clean-up that comes while this request waits is refused.
    auto held = std::make_shared<const TransferHeld>();
    while (state().cleaning) {
        const auto executor = co_await asio::this_coro::executor;
        auto turn =
            std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        state().waiting.push_back(turn);
        boost::system::error_code woken;
        co_await turn->async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    co_return held;
}

Task<std::optional<CleanUpGate::Hold>> CleanUpGate::clean_up() {
    AsyncGate::Pass pass = co_await state().maintenance.enter();
    // Returning nothing drops the pass, letting the next clean-up or restore in.
    if (state().transfers > 0) {
        co_return std::nullopt;
    }
    co_return std::make_shared<const CleanUpHeld>(std::move(pass));
}

Task<CleanUpGate::Hold> CleanUpGate::restore() {
    AsyncGate::Pass pass = co_await state().maintenance.enter();
    co_return std::make_shared<const AsyncGate::Pass>(std::move(pass));
}
