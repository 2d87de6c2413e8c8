#pragma once
// Drives the service's event loop from a test until one task has ended.
#include <functional>

#include "tools/async.h"

// Runs `task` on the event loop until it ends (or rethrows its error). Never called from inside
// the loop.
void run_to_end(std::function<Task<void>()> task);
