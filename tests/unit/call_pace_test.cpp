// The pace of one platform call: its spacing, its fall at each 429 and the order of its turns.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/cloud123_pace.h"
#include "support/run_to_end.h"

namespace {

using namespace std::chrono_literals;
using Clock = CallPace::Clock;

TEST(CallPace, EachFresh429HalvesTheRateDownToOneCallEveryTwoSeconds) {
    CallPace pace;
    std::vector<double> rates;
    for (int i = 0; i < 7; ++i) {
        pace.limited(Clock::now());
        rates.push_back(pace.rate());
    }
    EXPECT_EQ(rates, (std::vector<double>{10, 5, 2.5, 1.25, 0.625, 0.5, 0.5}));
}

// Calls sent before the rate fell went at the old rate: their 429s say nothing new.
TEST(CallPace, A429ForACallSentBeforeTheRateFellLowersNothing) {
    CallPace pace;
    const auto sent = Clock::now();
    pace.limited(sent);
    pace.limited(sent - 1ms);
    pace.limited(sent);
    EXPECT_EQ(pace.rate(), 10);
}

TEST(CallPace, TurnsAreSpacedByTheRateAndHeldForASecondAfterA429) {
    CallPace pace;
    std::vector<Clock::time_point> turns;
    run_to_end([&]() -> Task<void> {
        for (int i = 0; i < 5; ++i) {
            turns.push_back(co_await pace.turn(Clock::now()));
        }
        pace.limited(turns.back());
        turns.push_back(co_await pace.turn(Clock::now()));
        turns.push_back(co_await pace.turn(Clock::now()));
    });
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_GE(turns[i] - turns[i - 1], 50ms) << i;  // 20 calls a second
    }
    EXPECT_GE(turns[5] - turns[4], 1s);
    EXPECT_GE(turns[6] - turns[5], 100ms);  // 10 calls a second
}

// A retry keeps the place of its first try: it goes before calls that asked after it.
TEST(CallPace, TurnsGoInTheOrderTheCallsFirstAsked) {
    CallPace pace;
    std::vector<std::string> order;
    run_to_end([&]() -> Task<void> {
        const auto early = Clock::now();
        co_await pace.turn(early);
        pace.limited(early);  // nothing goes for a second
        std::vector<std::function<Task<void>()>> calls;
        for (const char* name : {"later", "retry", "last"}) {
            calls.push_back([&, name, early]() -> Task<void> {
                const auto queued = std::string(name) == "retry" ? early : Clock::now();
                co_await pace.turn(queued);
                order.push_back(name);
            });
        }
        co_await run_all(std::move(calls));
    });
    EXPECT_EQ(order, (std::vector<std::string>{"retry", "later", "last"}));
}

}  // namespace
