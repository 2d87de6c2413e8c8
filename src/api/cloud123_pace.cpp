#include "api/cloud123_pace.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace asio = boost::asio;
using Clock = CallPace::Clock;

struct CallPace::State {
    // The moment a call first asked, then a counter: the order in which turns are handed out.
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    double rate = kStartRate;
    Clock::time_point next{};        // earliest moment of the next turn
    Clock::time_point calm_since{};  // the last 429, or the last growth step after it
    Clock::time_point lowered_at{};  // when the rate last fell
    std::uint64_t tickets = 0;
    // The calls waiting for their turn and their wake-up timers, owned by the waiting tasks.
    std::map<Key, std::weak_ptr<asio::steady_timer>> waiting;

    Clock::duration interval() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate));
    }

    void grow(Clock::time_point now) {
        if (rate >= kStartRate) {
            return;
        }
        const auto steps = (now - calm_since) / kCalm;
        if (steps > 0) {
            rate = std::min(kStartRate, rate + static_cast<double>(steps));
            calm_since += steps * kCalm;
        }
    }

    // The first waiting call looks at the time again.
    void wake_first() {
        if (waiting.empty()) {
            return;
        }
        if (const auto timer = waiting.begin()->second.lock()) {
            timer->cancel();
        }
    }
};

namespace {

// One call's place in the queue, left when its task ends, however it ends.
class Place {
  public:
    Place(std::shared_ptr<CallPace::State> state, CallPace::State::Key key,
          const std::shared_ptr<asio::steady_timer>& wake)
        : state_(std::move(state)), key_(key) {
        state_->waiting.emplace(key_, wake);
    }
    ~Place() {
        state_->waiting.erase(key_);
        state_->wake_first();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool first() const { return state_->waiting.begin()->first == key_; }

  private:
    std::shared_ptr<CallPace::State> state_;
    CallPace::State::Key key_;
};

}  // namespace

CallPace::CallPace() : state_(std::make_shared<State>()) {}

Task<Clock::time_point> CallPace::turn(Clock::time_point queued) {
    const auto state = state_;
    const auto executor = co_await asio::this_coro::executor;
    const auto wake = std::make_shared<asio::steady_timer>(executor);
    const Place place(state, {queued, state->tickets++}, wake);
    while (true) {
        const auto now = Clock::now();
        const bool first = place.first();
        if (first) {
            state->grow(now);
            if (now >= state->next) {
                state->next = now + state->interval();
                co_return now;
            }
        }
        // The first call sleeps until its turn; the others until they become first.
        wake->expires_at(first ? state->next : Clock::time_point::max());
        boost::system::error_code woken;
        co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
}

void CallPace::limited(Clock::time_point sent) {
    State& state = *state_;
    const auto now = Clock::now();
    state.calm_since = now;
    if (sent < state.lowered_at) {
        return;
    }
    state.rate = std::max(kLowestRate, state.rate / 2);
    state.lowered_at = now;
    const Clock::duration hold = std::max<Clock::duration>(kWindow, state.interval());
    state.next = std::max(state.next, now + hold);
    state.wake_first();
}

double CallPace::rate() const {
    return state_->rate;
}

namespace {

std::map<std::string, CallPace>& paces() {
    static std::map<std::string, CallPace> by_call;
    return by_call;
}

}  // namespace

CallPace& pace_of(const std::string& call) {
    return paces()[call];
}

void reset_paces() {
    paces().clear();
}
