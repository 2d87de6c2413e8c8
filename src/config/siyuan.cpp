/*
 * Loads the workspace token and data directory and derives the folder layout from them, creating
 * the plugin's config and record folders through exist_or_create. check_repeat_token compares only
 * the data directory, and dump masks the token.
 */
#include "config/siyuan.h"

#include "config/mask.h"
#include "setting.h"
#include "tools/string.h"

std::string SiyuanConfig::server_point() {
    return setting::siyuan_url() + "/api/";
}

// The header is replaced whole, then _Parse recomputes every derived path from the new data_dir.
void SiyuanConfig::load_config(const SiyuanConfigModel& config) {
    header = {{"Authorization", config.token}};
    data_dir = config.data_dir;
    _Parse();
}

bool SiyuanConfig::check_repeat_token(const SiyuanConfigModel& config) const {
    return config.data_dir != data_dir;
}

void SiyuanConfig::_Parse() {
    assets_path = path_join(data_dir, assets_sub_dir);
    plugins_path = path_join(data_dir, plugin_sub_dir);
    this_plugin_path = path_join(plugins_path, plugin_name);
    config_path = exist_or_create(path_join(this_plugin_path, config_sub_dir));
    // Built from the config_path that exist_or_create returned, e.g.
    // <data_dir>/plugins/plugin-brimwell/config/record.
    record_path = exist_or_create(path_join(config_path, record_sub_dir));
    init = true;
}

std::string SiyuanConfig::av_file_path(const std::string& av_id) const {
    // e.g. av_id "x" gives <data_dir>/storage/av/x.json.
    return path_join(data_dir, storage_sub_dir, av_sub_dir, av_id + av_file_extension);
}

Json SiyuanConfig::dump() const {
    if (!init) {
        return kNotInit;
    }
    return {{"header", {{"Authorization", kMasked}}},
            {"data_dir", data_dir},
            {"assets_path", assets_path},
            {"plugins_path", plugins_path},
            {"this_plugin_path", this_plugin_path},
            {"config_path", config_path},
            {"record_path", record_path}};
}
