#pragma once
// One operation at a time per document or database: an operation on an id that is being worked
// waits until the ones that came before it have ended, in the order they came; operations on
// other ids go on side by side. Each of these operations transfers pictures, so it also counts
// as a transfer for the clean-up of the cloud folder (see CleanUpGate) from its first wait on.
#include <memory>
#include <string>

#include "tools/async.h"

class OperationGate {
  public:
    // Held by the operation and every task it started: the next operation on the id goes in
    // once the last copy is gone, so tasks that outlive a failed operation still count.
    using Hold = std::shared_ptr<const void>;

    static Task<Hold> enter(std::string id);
};
