// Work handed off the loop: it runs on a file thread that gives way to the loop thread, and its
// error reaches the task that waits for it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/run_to_end.h"
#include "tools/async.h"

namespace {

int own_priority() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(OffLoop, WorkRunsOnAFileThreadOfLowerPriority) {
    const std::thread::id loop_thread = std::this_thread::get_id();
    const int loop_priority = own_priority();
    std::thread::id work_thread;
    int work_priority = 0;
    run_to_end([&]() -> Task<void> {
        std::function<void()> work = [&] {
            work_thread = std::this_thread::get_id();
            work_priority = own_priority();
        };
        co_await run_off_loop(std::move(work));
    });
    EXPECT_NE(work_thread, loop_thread);
    EXPECT_EQ(work_priority, std::min(loop_priority + 10, 19));
}

TEST(OffLoop, ErrorsReachTheWaitingTask) {
    for (auto run : {&run_off_loop, &run_in_order}) {
        EXPECT_THROW(run_to_end([&]() -> Task<void> {
                         std::function<void()> failing = [] { throw std::invalid_argument("x"); };
                         co_await run(std::move(failing));
                     }),
                     std::invalid_argument);
    }
}

}  // namespace
