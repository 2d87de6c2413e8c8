#pragma once
// Both caches that the maintenance checks compare: the workspace's resource cache and the remote
// listing.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "define/interface.h"
#include "tools/async.h"
#include "tools/json.h"

namespace action {

struct Caches {
    Json siyuan;               // block id -> cached description
    std::vector<Json> remote;  // the remote listing's entries
};

// The workspace's cache first (rebuilt when `renew_siyuan`), then the remote listing (renewed
// when `renew_remote`).
Task<Caches> load_cache(EndPoint remote, bool renew_siyuan = false, bool renew_remote = false);

// The file name of every workspace cache entry, in cache order (a name once per entry).
std::vector<std::string> siyuan_file_names(const Json& siyuan);
// The distinct file names of the remote listing's files outside the recycle bin.
std::set<std::string> remote_file_names(const std::vector<Json>& remote);

}  // namespace action
