#include <filesystem>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "interface/local.h"
#include "log.h"
#include "tools/file.h"
#include "tools/ordered_json.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("interface_local");
    return log;
}

// Only a plain name is stored, directly inside the assets folder.
bool stays_in_assets(const std::string& filename) {
    return !filename.empty() && filename != "." && filename != ".." &&
           filename.find_first_of("/\\") == std::string::npos;
}

}  // namespace

Task<std::optional<std::string>> ISiyuan::receive(ResourcePtr resource, LogLevel log_level) {
    if (resource->file.empty() || !stays_in_assets(resource->filename)) {
        co_return std::nullopt;
    }
    // Discovery hashed these very bytes already.
    const FileInfo info{resource->file_md5, resource->file_size};
    const auto [save_path, link] = _GetSaveInfo(resource->filename);
    const std::string where = "img_url:" + resource->url + " save_path:" + save_path;
    bool identical = false;
    if (std::filesystem::exists(save_path)) {
        const FileInfo existing = co_await async_read_file_info(save_path);
        identical = existing.md5 == info.md5 && existing.size == info.size;
    }
    if (identical) {
        logger()->warn("ISiyuan.receive | 图片在本地已经存在 | " + where);
    } else {
        co_await async_save_data_to_local_file(save_path, resource->file);
    }
    logger()->log(log_level, "ISiyuan.receive | 图片已成功保存 | " + where);
    co_return link;
}

std::pair<std::string, std::string> ISiyuan::_GetSaveInfo(const std::string& filename) {
    return {unification_file_path(path_join(SiyuanConfig::instance().assets_path, filename)),
            unification_file_path(path_join(SiyuanConfig::assets_sub_dir, filename))};
}

Task<std::pair<ResourceMap, Json>> ISiyuan::get_resource_record(bool keep_ori) {
    // The cache needs no picture bytes: only names, digests and sizes are kept.
    ResourceMap resources =
        co_await async_quick_get_resource(SQLWhere::paragraphs(), 200, keep_ori, false);
    const std::string cache_path = path_join(SiyuanConfig::instance().record_path, cache_file_name);
    logger()->info("ISiyuan.get_resource_record | path:" + cache_path);
    Json cache =
        to_json_value(resources, [](const ResourcePtr& resource) { return resource->dump(); });
    std::vector<ResourcePtr> all;
    for (const auto& [id, resource] : resources) {
        all.push_back(resource);
    }
    co_await async_write_file_atomic(cache_path, dump_pretty(cache));
    co_await Record::instance().reset_name(all);
    co_return std::pair{std::move(resources), std::move(cache)};
}

Task<Json> ISiyuan::renew_cache(bool keep_ori) {
    auto [resources, cache] = co_await get_resource_record(keep_ori);
    co_return cache;
}

Task<Json> ISiyuan::load_cache(bool renew) {
    if (renew) {
        Json cache = co_await renew_cache(true);
        co_return cache;
    }
    const std::string text =
        co_await async_read_file(path_join(SiyuanConfig::instance().record_path, cache_file_name));
    co_return Json::parse(text);
}
