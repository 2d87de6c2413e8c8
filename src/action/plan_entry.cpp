/*
 * Builds a picture's plan entry: skipped() sets action "skip" with the reason, and received() sets
 * the receiver's action and name, or a skip, plus the link it would give.
 */
#include "action/plan_entry.h"

Json skipped(Json entry, const std::string& reason) {
    entry["action"] = "skip";
    entry["reason"] = reason;
    return entry;
}

Json received(Json entry, const char* action, const PlannedTransfer& planned) {
    if (!planned.taken) {
        entry = skipped(std::move(entry), planned.reason);
    } else {
        entry["action"] = action;
        entry["name"] = planned.name;
    }
    if (planned.link) {
        entry["new_link"] = *planned.link;
    } else if (planned.taken) {
        entry["new_link"] = nullptr;
        entry["new_link_from"] = "receiver";
    }
    return entry;
}
