#include "config/config_manager.h"

#include <fmt/format.h>

#include "api/siyuan.h"
#include "log.h"

namespace {
Logger& logger() {
    static Logger log = get_logger("router");
    return log;
}
}  // namespace

SiyuanConfig* ConfigManager::get_config(const std::string& token) const {
    auto found = _siyuan.find(token);
    return found == _siyuan.end() ? nullptr : found->second;
}

bool ConfigManager::load_config(const ConfigModel& config) {
    SiyuanConfig& workspace = SiyuanConfig::instance();
    const std::string& data_dir = config.siyuan.data_dir;
    if (workspace.init && workspace.check_repeat_token(config.siyuan)) {
        const std::string detail =
            fmt::format("重复的token | path1:{} path2:{}", data_dir, workspace.data_dir);
        APISiyuan::push_err_msg(detail);
        logger()->error("ConfigManager.load_config | " + detail);
        throw ConfigRefused();
    }
    if (!workspace.init) {
        logger()->info("ConfigManager.load_config | new config | path:" + data_dir);
    }
    workspace.load_config(config.siyuan);
    cloud_123.sync_config(config.cloud_123);
    picgo.sync_config(config.picgo);
    _siyuan.emplace(config.siyuan.token, &workspace);
    return true;
}
