// The gate that lets a limited number of tasks through at a time, in the order they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/run_to_end.h"
#include "tools/async_gate.h"

namespace {

using namespace std::chrono_literals;

TEST(AsyncGate, AtMostTheLimitInsideAndTheOthersInTheOrderTheyCame) {
    AsyncGate gate(2);
    int inside = 0;
    int most = 0;
    std::vector<int> entered;
    run_to_end([&]() -> Task<void> {
        std::vector<std::function<Task<void>()>> tasks;
        for (int i = 0; i < 6; ++i) {
            tasks.push_back([&, i]() -> Task<void> {
                AsyncGate::Pass pass = co_await gate.enter();
                entered.push_back(i);
                most = std::max(most, ++inside);
                co_await async_sleep(std::chrono::milliseconds(5 * (6 - i)));
                --inside;
            });
        }
        co_await run_all(std::move(tasks));
    });
    EXPECT_EQ(most, 2);
    EXPECT_EQ(entered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(inside, 0);
}

TEST(AsyncGate, AFreedPlaceGoesToTheWaitingTaskNotToANewcomer) {
    AsyncGate gate(1);
    std::vector<std::string> order;
    run_to_end([&]() -> Task<void> {
        AsyncGate::Pass held = co_await gate.enter();
        auto first = std::make_shared<AsyncGate::Pass>(std::move(held));
        std::vector<std::function<Task<void>()>> tasks;
        tasks.push_back([&]() -> Task<void> {
            AsyncGate::Pass pass = co_await gate.enter();
            order.push_back("waiting");
        });
        tasks.push_back([&, first]() -> Task<void> {
            *first = AsyncGate::Pass();  // leaves while the first task waits
            AsyncGate::Pass pass = co_await gate.enter();
            order.push_back("newcomer");
        });
        co_await run_all(std::move(tasks));
    });
    EXPECT_EQ(order, (std::vector<std::string>{"waiting", "newcomer"}));
}

// Tasks of one key go one at a time, in the order they came; other keys pass meanwhile.
TEST(KeyedGate, OneTaskAtATimeForEachKey) {
    KeyedGate gate;
    std::map<std::string, int> inside;
    std::map<std::string, int> most;
    std::vector<std::string> entered;
    run_to_end([&]() -> Task<void> {
        std::vector<std::function<Task<void>()>> tasks;
        const std::vector<std::string> keys = {"a", "b", "a", "a", "b"};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            tasks.push_back([&, key = keys[i], i]() -> Task<void> {
                KeyedGate::Pass pass = co_await gate.enter(key);
                entered.push_back(key);
                most[key] = std::max(most[key], ++inside[key]);
                co_await async_sleep(5ms * (i + 1));
                --inside[key];
            });
        }
        co_await run_all(std::move(tasks));
    });
    EXPECT_EQ(most, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
    // Each key's first task enters at once; the next ones follow their own key's turn.
    EXPECT_EQ(entered, (std::vector<std::string>{"a", "b", "a", "b", "a"}));
}

}  // namespace
