/*
 * Keeps one gate of one per id in a process-wide map, erased when its last user leaves. Each Held
 * bundles the id's pass with a CleanUpGate transfer hold, so both last until the last copy of the
 * hold is gone.
 */
#include "action/operation_gate.h"

#include <map>

#include "action/clean_up_gate.h"
#include "tools/async_gate.h"

namespace {

struct Entry {
    AsyncGate gate{1};
    std::size_t users = 0;  // inside or waiting
};

// Only ids that someone is inside or waiting for have an entry.
std::map<std::string, std::shared_ptr<Entry>>& entries() {
    static std::map<std::string, std::shared_ptr<Entry>> by_id;
    return by_id;
}

struct Held {
    std::string id;
    std::shared_ptr<Entry> entry;
    AsyncGate::Pass pass;
    CleanUpGate::Hold transfer;

    Held(std::string id, std::shared_ptr<Entry> entry, AsyncGate::Pass pass,
         CleanUpGate::Hold transfer)
        : id(std::move(id)),
          entry(std::move(entry)),
          pass(std::move(pass)),
          transfer(std::move(transfer)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        // The pass is released first, letting the next waiter on the id in, before the count
        // decides whether the entry goes.
        pass = AsyncGate::Pass();
        if (--entry->users == 0) {
            entries().erase(id);
        }
    }
};

}  // namespace

Task<OperationGate::Hold> OperationGate::enter(std::string id) {
    // The transfer hold comes before the per-id wait, so a request queued behind another on its id
    // already blocks clean-ups.
    CleanUpGate::Hold transfer = co_await CleanUpGate::transfer();
    std::shared_ptr<Entry>& slot = entries()[id];
    if (!slot) {
        slot = std::make_shared<Entry>();
    }
    const std::shared_ptr<Entry> entry = slot;
    // Counted before waiting, so the holder ahead cannot erase the entry this call waits on when
    // it leaves.
    ++entry->users;
    AsyncGate::Pass pass = co_await entry->gate.enter();
    co_return std::make_shared<const Held>(std::move(id), entry, std::move(pass),
                                           std::move(transfer));
}
