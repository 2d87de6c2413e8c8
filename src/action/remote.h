#pragma once
// The remote maintenance operations: the remote listing's cache file and the choice of the files
// that a check found for removal.
#include <cstddef>
#include <string>
#include <vector>

#include "define/interface.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

class ActionRemote : public SingletonMeta<ActionRemote> {
  public:
    // "<record folder>/<end point in lower case>.json", e.g. cloud_123.json.
    static std::string cache_path(EndPoint remote);

    // Lists the end point's folder again, replaces its cache file and name_md5_map.json, and
    // gives the listing.
    static Task<std::vector<Json>> renew_cache(EndPoint remote = EndPoint::CLOUD_123);
    // Replaces the cache file and name_md5_map.json by `files`; the number of distinct names.
    static Task<std::size_t> save_cache(EndPoint remote, const std::vector<Json>& files);
    // Adds the entries whose ids it lacks to the cache file, when there is a readable one.
    static Task<void> add_to_cache(EndPoint remote, const std::vector<Json>& entries);
    // The listing: renewed, or read from the cache file (which must hold a JSON array).
    static Task<std::vector<Json>> load_cache(EndPoint remote = EndPoint::CLOUD_123,
                                              bool renew = false);
    // The ids to remove: from each group of `del_info`, all but its last `save_amount`. Only
    // decides (and logs the choice); the clean-up of the cloud folder moves them.
    static std::vector<long long> del_repeat(const Json& del_info,
                                             EndPoint remote = EndPoint::CLOUD_123,
                                             std::size_t save_amount = 1);
};
