#pragma once
// The remote maintenance operations: the remote listing's cache file and the removal of the files
// that a check found.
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
    // The listing: renewed, or read from the cache file (which must hold a JSON array).
    static Task<std::vector<Json>> load_cache(EndPoint remote = EndPoint::CLOUD_123,
                                              bool renew = false);
    // name -> etag -> ids (highest id first) of every name listed more than once.
    static Task<Json> check_repeat(EndPoint remote = EndPoint::CLOUD_123,
                                   bool renew_remote = false);
    // Removes, from each group of `del_info`, all ids but its last `save_amount`; always
    // through the cloud drive's receiver. Refused (raises, nothing removed) while the upload
    // folder is the drive's root.
    static Task<void> del_repeat(Json del_info, EndPoint remote = EndPoint::CLOUD_123,
                                 std::size_t save_amount = 1);
};
