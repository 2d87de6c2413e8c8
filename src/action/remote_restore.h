#pragma once
// Undoing the last clean-up of the cloud folder that is not undone yet, from its journal.
#include <optional>
#include <string>
#include <vector>

#include "define/interface.h"
#include "tools/async.h"
#include "tools/json.h"

struct RestoreReport {
    std::string time;   // of the clean-up undone
    std::string route;  // that asked for it
    // {"fileId", "filename", "etag", "from"}: "from" is "trash" or the history folder's id.
    std::vector<Json> restored;
    std::vector<Json> abnormal;  // still in the trash: their folder is gone
    std::vector<Json> left;      // still away: their batch stayed rate limited; a later restore
                                 // tries them again
};

class RemoteRestore {
  public:
    // Files in the trash go back through the platform's recover call, files in the history
    // folder are moved back to the upload folder they came from; each batch that came back is
    // marked in the journal at once. Nothing when no clean-up is left to undo.
    static Task<std::optional<RestoreReport>> restore_last(EndPoint remote);
    // What restore_last would try to put back, from the journal alone: the clean-up's time and
    // route and, as `restored` of the report, every file not yet back. Nothing when no clean-up is
    // left to undo.
    static Task<std::optional<RestoreReport>> plan_last();
};
