/*
 * Spawns the task onto the shared event loop and runs handlers one at a time. It stops once the
 * completion handler fires or the loop runs dry, then rethrows any error.
 */
#include "support/run_to_end.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>

void run_to_end(std::function<Task<void>()> task) {
    auto& loop = event_loop();
    std::exception_ptr error;
    bool done = false;
    boost::asio::co_spawn(loop, std::move(task), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    loop.restart();
    while (!done && loop.run_one() > 0) {
    }
    if (error) {
        std::rethrow_exception(error);
    }
}
