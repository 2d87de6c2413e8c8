/*
 * Accepts a workspace configuration into the single process-wide SiyuanConfig and the two remote
 * store configurations, and maps its token to that workspace. The first accepted configuration
 * also removes temporary files left by an interrupted earlier run. A later configuration naming
 * another data directory is refused, with the message pushed to the kernel before the throw.
 */
#include "config/config_manager.h"

#include <fmt/format.h>

#include "api/siyuan.h"
#include "log.h"
#include "tools/string.h"
#include "tools/temp_file.h"

namespace {
Logger& logger() {
    static Logger log = get_logger("router");
    return log;
}

// Temporary files that an earlier run left behind when it ended in the middle of a write, in the
// folders the service writes into.
void remove_leftovers(const SiyuanConfig& workspace) {
    // The database view folder, the same one av_file_path places view files in.
    const std::string views =
        path_join(workspace.data_dir, SiyuanConfig::storage_sub_dir, SiyuanConfig::av_sub_dir);
    for (const std::string& folder :
         {workspace.config_path, workspace.record_path, workspace.assets_path, views}) {
        for (const std::string& path : remove_leftover_temp_files(folder)) {
            logger()->info("ConfigManager.load_config | removed temporary file | path:" + path);
        }
    }
}

}  // namespace

SiyuanConfig* ConfigManager::get_config(const std::string& token) const {
    auto found = _siyuan.find(token);
    return found == _siyuan.end() ? nullptr : found->second;
}

bool ConfigManager::load_config(const ConfigModel& config) {
    SiyuanConfig& workspace = SiyuanConfig::instance();
    const std::string& data_dir = config.siyuan.data_dir;
    // Checked only once a workspace is loaded, so every registered token stays mapped to the one
    // data directory.
    if (workspace.init && workspace.check_repeat_token(config.siyuan)) {
        const std::string detail =
            fmt::format("重复的token | path1:{} path2:{}", data_dir, workspace.data_dir);
        APISiyuan::push_err_msg(detail);
        logger()->error("ConfigManager.load_config | " + detail);
        throw ConfigRefused();
    }
    // Read before load_config sets init, so leftovers are removed only on the first accepted
    // configuration.
    const bool first = !workspace.init;
    if (first) {
        logger()->info("ConfigManager.load_config | new config | path:" + data_dir);
    }
    workspace.load_config(config.siyuan);
    if (first) {
        remove_leftovers(workspace);
    }
    cloud_123.sync_config(config.cloud_123);
    picgo.sync_config(config.picgo);
    // emplace keeps an existing entry, so sending the same token again leaves the map unchanged.
    _siyuan.emplace(config.siyuan.token, &workspace);
    return true;
}
