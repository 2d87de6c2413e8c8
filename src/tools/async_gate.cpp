#include "tools/async_gate.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

namespace asio = boost::asio;

struct AsyncGate::Pass::State {
    std::size_t limit = 0;
    std::size_t inside = 0;
    // One timer per waiting task, first come first; cancelling it hands that task a place.
    std::deque<std::shared_ptr<asio::steady_timer>> waiting;
};

AsyncGate::AsyncGate(std::size_t limit) : state_(std::make_shared<Pass::State>()) {
    state_->limit = limit;
}

Task<AsyncGate::Pass> AsyncGate::enter() {
    if (state_->inside < state_->limit && state_->waiting.empty()) {
        ++state_->inside;
        co_return Pass(state_);
    }
    const auto executor = co_await asio::this_coro::executor;
    auto turn =
        std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    state_->waiting.push_back(turn);
    boost::system::error_code woken;
    co_await turn->async_wait(asio::redirect_error(asio::use_awaitable, woken));
    co_return Pass(state_);
}

AsyncGate::Pass::Pass(std::shared_ptr<State> gate) : gate_(std::move(gate)) {}

AsyncGate::Pass& AsyncGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        leave();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

AsyncGate::Pass::~Pass() {
    leave();
}

// The place goes straight to the first waiting task, so a newcomer cannot overtake it.
void AsyncGate::Pass::leave() {
    if (!gate_) {
        return;
    }
    const auto gate = std::move(gate_);
    gate_.reset();
    if (gate->waiting.empty()) {
        --gate->inside;
        return;
    }
    const auto next = gate->waiting.front();
    gate->waiting.pop_front();
    next->cancel();
}
