/*
 * Lets up to a limit of tasks in at once and parks the rest on never-expiring timers in arrival
 * order; KeyedGate keeps one such gate of limit 1 per key. Each Pass shares the gate's state, so
 * that state outlives the gate while any pass or waiter holds it, and leaving hands the place to
 * the head of the queue.
 */
#include "tools/async_gate.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <map>
#include <string>
#include <utility>

namespace asio = boost::asio;

struct AsyncGate::Pass::State {
    std::size_t limit = 0;
    // Count of places taken. A waiter woken by leave enters without raising it, because the
    // leaving pass never lowered it.
    std::size_t inside = 0;
    // One timer per waiting task, first come first; cancelling it hands that task a place.
    std::deque<std::shared_ptr<asio::steady_timer>> waiting;
};

AsyncGate::AsyncGate(std::size_t limit) : state_(std::make_shared<Pass::State>()) {
    state_->limit = limit;
}

Task<AsyncGate::Pass> AsyncGate::enter() {
    // The queue must also be empty, so a newcomer cannot overtake waiting tasks even when a place
    // is free.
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
        // The place this pass holds is given up before it takes over the other pass's place.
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
    // Example with limit 2: A and B are inside and C waits. When A leaves, C is popped and woken,
    // and inside stays 2.
    if (gate->waiting.empty()) {
        --gate->inside;
        return;
    }
    const auto next = gate->waiting.front();
    gate->waiting.pop_front();
    next->cancel();
}

// A key's gate lives while some task holds it or waits for it.
struct KeyedGate::State {
    struct Entry {
        AsyncGate gate{1};
        std::size_t users = 0;
    };
    std::map<std::string, Entry> entries;
};

struct KeyedGate::Pass::Hold {
    Hold(std::shared_ptr<State> gates, std::string name)
        : state(std::move(gates)), key(std::move(name)) {
        // Counted before the wait, so a key's entry survives while tasks are only queued for it.
        ++state->entries[key].users;
    }
    ~Hold() {
        // The key's place is released first, handing it to the next waiter, whose own Hold keeps
        // the entry alive.
        inside = AsyncGate::Pass();
        const auto entry = state->entries.find(key);
        if (--entry->second.users == 0) {
            state->entries.erase(entry);
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    std::shared_ptr<State> state;
    std::string key;
    AsyncGate::Pass inside;
};

KeyedGate::KeyedGate() : state_(std::make_shared<State>()) {}

KeyedGate::Pass::Pass(std::unique_ptr<Hold> hold) : hold_(std::move(hold)) {}
KeyedGate::Pass::Pass(Pass&& other) noexcept = default;
KeyedGate::Pass& KeyedGate::Pass::operator=(Pass&& other) noexcept = default;
KeyedGate::Pass::~Pass() = default;

Task<KeyedGate::Pass> KeyedGate::enter(std::string key) {
    auto hold = std::make_unique<Pass::Hold>(state_, std::move(key));
    AsyncGate::Pass inside = co_await state_->entries.at(hold->key).gate.enter();
    hold->inside = std::move(inside);
    co_return Pass(std::move(hold));
}
