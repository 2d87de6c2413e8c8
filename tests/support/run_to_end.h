#pragma once
// Drives the service's event loop from a test until one task has ended.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "tools/async.h"

// Runs `task` on the event loop until it ends (or rethrows its error). Never called from inside
// the loop.
void run_to_end(std::function<Task<void>()> task);

// Runs the task that `make` gives to its end, as run_to_end does; its result.
template <class Make>
auto run_task(Make make) {
    using T = typename std::invoke_result_t<Make>::value_type;
    if constexpr (std::is_void_v<T>) {
        run_to_end([&]() -> Task<void> { co_await make(); });
    } else {
        std::optional<T> result;
        run_to_end([&]() -> Task<void> { result = co_await make(); });
        return std::move(*result);
    }
}
