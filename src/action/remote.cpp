/*
 * Keeps, in the record folder, one cache file of each end point's listing and a name-to-etag file
 * written on every save. renew_cache() lists the end point and passes the result to save_cache(),
 * which writes both files atomically. add_to_cache() merges new entries by fileId into an existing
 * cache and also saves through save_cache(). load_cache() either renews or parses the cache file.
 * del_repeat() only selects ids from a filename to etag to ids map and changes no file.
 */
#include "action/remote.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "interface/registry.h"
#include "log.h"
#include "tools/file.h"
#include "tools/ordered_json.h"
#include "tools/string.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("action_remote");
    return named;
}

// File name -> etag in listing order; of several entries with one name the last etag wins.
Json name_md5_map_of(const std::vector<Json>& files) {
    OrderedMap<std::string> map;
    for (const Json& file : files) {
        // at() throws when an entry lacks filename or etag, or when either is not a string.
        map[file.at("filename").get<std::string>()] = file.at("etag").get<std::string>();
    }
    return to_json_value(map);
}

std::vector<Json> listing_of(const Json& cache, EndPoint remote) {
    if (!cache.is_array()) {
        throw std::invalid_argument("ActionRemote.load_cache | no listing in the cache file of " +
                                    endpoint_log_text(remote));
    }
    return cache.get<std::vector<Json>>();
}

// All ids of the group but its last `save_amount`.
std::vector<long long> selection_of(const std::vector<long long>& ids, std::size_t save_amount) {
    // For ids [7, 8, 9] and save_amount 1 this gives [7, 8]; checking the size first keeps the
    // subtraction from passing begin().
    if (ids.size() <= save_amount) {
        return {};
    }
    return {ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(save_amount)};
}

}  // namespace

std::string ActionRemote::cache_path(EndPoint remote) {
    return path_join(SiyuanConfig::instance().record_path, endpoint_lower_name(remote) + ".json");
}

Task<std::vector<Json>> ActionRemote::renew_cache(EndPoint remote) {
    std::vector<Json> files = co_await EndPointMap(remote).get_all_file();
    // The returned count of distinct names is used only in the log line.
    const std::size_t map_amount = co_await save_cache(remote, files);
    logger()->info("ActionRemote.renew_cache | finished | remote:" + endpoint_log_text(remote) +
                   " file_amount:" + std::to_string(files.size()) +
                   " map_amount:" + std::to_string(map_amount));
    co_return files;
}

Task<std::size_t> ActionRemote::save_cache(EndPoint remote, const std::vector<Json>& files) {
    // The cache file is written before the map is built, so a throw while building the map leaves
    // the new cache file beside the old map file.
    co_await async_write_file_atomic(cache_path(remote), dump_pretty(Json(files)));
    const Json name_md5_map = name_md5_map_of(files);
    co_await async_write_file_atomic(
        path_join(SiyuanConfig::instance().record_path, Record::name_md5_file),
        dump_pretty(name_md5_map));
    co_return name_md5_map.size();
}

Task<void> ActionRemote::add_to_cache(EndPoint remote, const std::vector<Json>& entries) {
    const std::string path = cache_path(remote);
    // Without a cache file the entries are not stored at all; no partial cache is created.
    if (!std::filesystem::exists(path)) {
        co_return;
    }
    const std::string text = co_await async_read_file(path);
    const Json cache = parse_json(text, false);
    if (!cache.is_array()) {
        co_return;  // the next renewal writes it anew
    }
    // Entries that are not objects or lack fileId map to a null key, so they all share one slot in
    // `listed`.
    const auto id_of = [](const Json& entry) {
        return entry.is_object() ? entry.value("fileId", Json()) : Json();
    };
    std::vector<Json> files = cache.get<std::vector<Json>>();
    std::set<Json> listed;
    for (const Json& file : files) {
        listed.insert(id_of(file));
    }
    for (const Json& entry : entries) {
        // An id already cached, or repeated among `entries`, is added once at most; at most one
        // null-id entry gets in, and none when the cache already holds one.
        if (entry.is_object() && listed.insert(id_of(entry)).second) {
            files.push_back(entry);
        }
    }
    co_await save_cache(remote, files);
}

Task<std::vector<Json>> ActionRemote::load_cache(EndPoint remote, bool renew) {
    if (renew) {
        std::vector<Json> files = co_await renew_cache(remote);
        co_return files;
    }
    const std::string text = co_await async_read_file(cache_path(remote));
    // listing_of throws invalid_argument when the parsed value is not an array.
    co_return listing_of(parse_json(text), remote);
}

std::vector<long long> ActionRemote::del_repeat(const Json& del_info, EndPoint remote,
                                                std::size_t save_amount) {
    const std::string amount = std::to_string(save_amount);
    logger()->info("ActionRemote.del_repeat | remote:" + endpoint_log_text(remote) +
                   " save_amount:" + amount);
    std::vector<long long> wait_del;
    for (const auto& name : del_info.items()) {
        const std::string& filename = name.key();
        for (const auto& group : name.value().items()) {
            const std::string& etag = group.key();
            const std::vector<long long> wait_del_ids =
                selection_of(group.value().get<std::vector<long long>>(), save_amount);
            // A group with no more than save_amount ids yields nothing to remove and gets a
            // warning line, not an error.
            if (wait_del_ids.empty()) {
                logger()->warn(fmt::format(
                    "ActionRemote.del_repeat | No files available for deletion | save_amount:{} "
                    "filename:{} etag:{} ids:[{}]",
                    amount, filename, etag, fmt::join(wait_del_ids, ", ")));
                continue;
            }
            for (const long long id : wait_del_ids) {
                logger()->info("ActionRemote.del_repeat | filename:" + filename +
                               " file_id:" + std::to_string(id) + " etag:" + etag);
            }
            // Ids gather in name order, then etag order; an id listed in two groups appears twice.
            wait_del.insert(wait_del.end(), wait_del_ids.begin(), wait_del_ids.end());
        }
    }
    return wait_del;
}
