#pragma once
// One picture's line in a plan.
#include <string>

#include "base/interface.h"
#include "tools/json.h"

// `entry` marked as passed over, with why.
Json skipped(Json entry, const std::string& reason);
// `entry` with what the receiver would do: `action` with the name and new link it would give
// (a null link "from" the receiver when only the receiver can tell it), or passed over.
Json received(Json entry, const char* action, const PlannedTransfer& planned);
