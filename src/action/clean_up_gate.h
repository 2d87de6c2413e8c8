#pragma once
// Clean-ups of the cloud folder and the transfers of pictures keep out of each other's way: a
// clean-up decides from the notes what is unused, and a transfer changes the notes. A clean-up
// is refused while a transfer request runs; a transfer request that comes during a clean-up
// waits for its end. Clean-ups and restores go one at a time, in the order they came.
#include <memory>
#include <optional>

#include "tools/async.h"

class CleanUpGate {
  public:
    // Held by the request and every task it started, until the last copy is gone.
    using Hold = std::shared_ptr<const void>;

    // A transfer request: counts as running from this call on, and goes in once no clean-up
    // moves files.
    static Task<Hold> transfer();
    // Once the clean-ups and restores before it have ended: nothing while a transfer request
    // runs or waits, else the clean-up's hold, during which new transfer requests wait.
    static Task<std::optional<Hold>> clean_up();
    // Once the clean-ups and restores before it have ended, whatever the transfers do.
    static Task<Hold> restore();
};
