/*
 * Decides whether the links that a remote end point has recorded match a block's picture or the
 * cells of a database view, and for a view which cells lack a record and which records match no
 * cell. Links are compared with same_link, or decoded first, so that differently written forms of
 * one link match. The remaining methods are stubs that raise NotImplemented for end points that do
 * not override them.
 */
#include "base/interface.h"

#include <algorithm>

#include "entity/picture_reference.h"
#include "log.h"
#include "tools/string.h"

namespace {
Logger& logger() {
    static Logger log = get_logger("cloud_base");
    return log;
}
}  // namespace

// An empty record gives false; otherwise the record must begin with link_prefix and match either
// the rebuilt path, file_pre_dir joined with filename, or the resource's url.
bool IBase::is_same_as_record(const SiyuanBlockResource& resource,
                              const std::optional<std::string>& record_path,
                              std::string_view link_prefix) {
    // The link as written counts too: picture hosts pick their own names, so a link the host
    // handed out never equals the one rebuilt from this run's file name. A link recorded for
    // another end point never counts: the picture still has to go to this one.
    if (!record_path || !starts_with(*record_path, link_prefix) ||
        !(same_link(path_join(resource.file_pre_dir, resource.filename), *record_path) ||
          same_link(resource.url, *record_path))) {
        return false;
    }
    logger()->debug("IBase.is_same_as_record | filename:" + resource.filename);
    return true;
}

bool IBase::is_recorded_on(const std::string& path, const std::string& remote_path,
                           const std::vector<std::string>& record_path) {
    // An empty record list always gives false, as does a path outside remote_path.
    return starts_with(path, remote_path) &&
           std::any_of(record_path.begin(), record_path.end(),
                       [&path](const std::string& link) { return same_link(link, path); });
}

IBase::DatabaseCheck IBase::is_same_as_record_database(
    const SiyuanDataBaseResource& resource, const std::string& remote_path,
    const std::vector<std::string>& record_path) {
    DatabaseCheck check;
    // Every cell path goes in, recorded or not, so a record that matches any cell of the view is
    // never redundant.
    std::set<std::string> cell_paths;  // decoded
    for (const auto& [position, asset] : resource.urls) {
        if (!is_recorded_on(asset->path, remote_path, record_path)) {
            check.not_exist[position] = asset;
        }
        cell_paths.insert(decode_link(asset->path));
    }
    for (const auto& link : record_path) {
        // A recorded link whose decoded form matches no cell is redundant; duplicate records
        // collapse into one entry of the set.
        if (cell_paths.count(decode_link(link)) == 0) {
            check.redundant.insert(link);
        }
    }
    return check;
}

Task<std::optional<std::string>> IBase::receive(ResourcePtr, LogLevel) {
    // With no co_await or co_return these are plain functions rather than coroutines, so the
    // exception is raised at the call itself, before any task exists to await.
    throw NotImplemented();
}

Task<std::map<int, std::string>> IBase::receive_database(AssetMap, LogLevel) {
    throw NotImplemented();
}

Task<PlannedTransfer> IBase::plan_receive(ResourcePtr) {
    throw NotImplemented();
}

PlannedTransfer IBase::plan_receive_asset(const DataBaseResourceInfo&) {
    throw NotImplemented();
}

Task<std::vector<Json>> IBase::get_all_file() {
    throw NotImplemented();
}

Json IBase::check_repeat_file(std::vector<Json>) {
    throw NotImplemented();
}

Json IBase::check_no_reference(const std::set<std::string>&, const std::vector<Json>&) {
    throw NotImplemented();
}

Task<void> IBase::delete_files(std::vector<long long>, Moved) {
    throw NotImplemented();
}

Task<Json> IBase::load_cache(bool) {
    throw NotImplemented();
}
