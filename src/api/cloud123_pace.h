#pragma once
// How fast each call of the open platform goes out. The platform limits every call to a number
// per second, far lower for free accounts than for members, and tells only by answering code
// 429: each call's pace starts high, halves at a refusal and grows back while none comes.
#include <chrono>
#include <memory>
#include <string>

#include "tools/async.h"

// A handle: copies share one pace.
class CallPace {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kStartRate = 20;    // calls a second
    static constexpr double kLowestRate = 0.5;  // one call every 2 s
    // After this long without a 429 the rate grows by one call a second, up to the start.
    static constexpr std::chrono::seconds kCalm{30};
    // The platform counts calls per second: after a 429 that lowers the rate, no call of the
    // kind goes out for this long, so that the calls it still counts have left its window.
    static constexpr std::chrono::seconds kWindow{1};

    CallPace();

    // Waits for the call's turn without holding the loop; gives the moment it may go. Turns are
    // handed out in the order of `queued`, the moment the call first asked, so that a retry
    // keeps its place before calls that asked later.
    Task<Clock::time_point> turn(Clock::time_point queued);
    // A 429 answered the call that went at `sent`. A call that went before the rate last fell
    // was sent at the old rate, which is lowered already: its 429 lowers nothing more.
    void limited(Clock::time_point sent);
    // Calls a second, as it stands now.
    double rate() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The pace of one platform call (by the operation's name), shared by the whole process.
CallPace& pace_of(const std::string& call);
// Every call back at its starting pace: another account, whose limits are not known yet.
void reset_paces();
