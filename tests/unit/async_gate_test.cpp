// The gate that lets a limited number of tasks through at a time, in the order they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

}  // namespace
