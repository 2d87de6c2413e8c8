#include "base/interface.h"

#include <algorithm>

#include "log.h"
#include "tools/string.h"

namespace {
Logger& logger() {
    static Logger log = get_logger("cloud_base");
    return log;
}
}  // namespace

bool IBase::is_same_as_record(const SiyuanBlockResource& resource,
                              const std::optional<std::string>& record_path) {
    // The link as written counts too: picture hosts pick their own names, so a link the host
    // handed out never equals the one rebuilt from this run's file name.
    if (!record_path || (path_join(resource.file_pre_dir, resource.filename) != *record_path &&
                         resource.url != *record_path)) {
        return false;
    }
    logger()->debug("IBase.is_same_as_record | filename:" + resource.filename);
    return true;
}

IBase::DatabaseCheck IBase::is_same_as_record_database(
    const SiyuanDataBaseResource& resource, const std::string& remote_path,
    const std::vector<std::string>& record_path) {
    DatabaseCheck check;
    std::set<std::string> cell_paths;
    for (const auto& [position, asset] : resource.urls) {
        const bool recorded =
            std::find(record_path.begin(), record_path.end(), asset->path) != record_path.end();
        if (!(recorded && starts_with(asset->path, remote_path))) {
            check.not_exist[position] = asset;
        }
        cell_paths.insert(asset->path);
    }
    for (const auto& link : record_path) {
        if (cell_paths.count(link) == 0) {
            check.redundant.insert(link);
        }
    }
    return check;
}

Task<std::optional<std::string>> IBase::receive(ResourcePtr, LogLevel) {
    throw NotImplemented();
}

Task<std::map<int, std::string>> IBase::receive_database(AssetMap, LogLevel) {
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

Task<void> IBase::delete_files(std::vector<long long>) {
    throw NotImplemented();
}

Task<Json> IBase::load_cache(bool) {
    throw NotImplemented();
}
