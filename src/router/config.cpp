/*
 * Serves POST and GET /config: the POST body, already validated against ConfigModel's schema, is
 * loaded as the new configuration, and the GET reply reports the stored settings together with the
 * executable path, log path and working directory.
 */
#include "router/config.h"

#include <unistd.h>

#include <filesystem>

#include "config/config_manager.h"
#include "define/base.h"
#include "setting.h"

namespace {

Task<Json> set_config(const Json& body) {
    try {
        // Any std::exception from converting or loading becomes a result:false reply carrying its
        // text, so dispatch never turns it into a 500.
        ConfigManager::instance().load_config(ConfigModel::from(body));
        co_return APIResponse({{"result", true}, {"message", IMsg::OK}});
    } catch (const std::exception& e) {
        co_return APIResponse(
            {{"result", false}, {"message", ConfigMsg::ILLEGAL_SOURCE}, {"error", e.what()}});
    }
}

std::string program_path() {
    std::error_code ec;
    // With the error_code overload nothing throws; an unreadable link gives an empty path, so
    // cur_location becomes an empty string.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

Task<Json> get_config(const Json&) {
    ConfigManager& store = ConfigManager::instance();
    // The error_code only keeps current_path from throwing; on failure cwd is an empty string.
    std::error_code ec;
    co_return APIResponse({{"config_right", true},
                           {"result", true},
                           {"message", IMsg::OK},
                           {"cur_location", program_path()},
                           {"log_path", setting::log_path()},
                           {"cwd", std::filesystem::current_path(ec).string()},
                           {"siyuan", SiyuanConfig::instance().dump()},
                           {"cloud_123", store.cloud_123.dump()},
                           {"picgo", store.picgo.dump()}});
}

}  // namespace

RouteGroup config_router() {
    return {"",
            false,
            {{"POST", "/config", &ConfigModel::schema(), set_config},
             {"GET", "/config", nullptr, get_config}}};
}
