/*
 * Loads both caches one after the other and reduces each to the file names the maintenance checks
 * compare.
 */
#include "action/load_cache.h"

#include <stdexcept>
#include <utility>

#include "action/remote.h"
#include "interface/registry.h"
#include "model/response.h"

namespace action {

Task<Caches> load_cache(EndPoint remote, bool renew_siyuan, bool renew_remote) {
    // The workspace cache is awaited before the remote listing is requested, so the two loads
    // never overlap.
    Json siyuan = co_await EndPointMap(EndPoint::SIYUAN).load_cache(renew_siyuan);
    std::vector<Json> listing = co_await ActionRemote::load_cache(remote, renew_remote);
    co_return Caches{std::move(siyuan), std::move(listing)};
}

std::vector<std::string> siyuan_file_names(const Json& siyuan) {
    if (!siyuan.is_object()) {
        throw std::invalid_argument("the workspace's resource cache is not an object");
    }
    std::vector<std::string> names;
    names.reserve(siyuan.size());
    for (const auto& entry : siyuan.items()) {
        // at throws when an entry has no filename, and get throws when it is not a string. Names
        // repeated across entries stay repeated.
        names.push_back(entry.value().at("filename").get<std::string>());
    }
    return names;
}

std::set<std::string> remote_file_names(const std::vector<Json>& remote) {
    std::set<std::string> names;
    for (const Json& entry : remote) {
        const Cloud123FileInfo file(entry);
        if (file.is_live_file()) {
            names.insert(file.filename);
        }
    }
    return names;
}

}  // namespace action
