#pragma once
// The workspace configuration: the kernel token and the workspace's folder layout.
#include <string>

#include "model/api_model.h"
#include "tools/base.h"
#include "tools/json.h"
#include "tools/net.h"

class SiyuanConfig : public SingletonMeta<SiyuanConfig> {
  public:
    static constexpr const char* plugin_name = "plugin-brimwell";
    static constexpr const char* assets_sub_dir = "assets";
    static constexpr const char* plugin_sub_dir = "plugins";
    static constexpr const char* storage_sub_dir = "storage";
    static constexpr const char* av_sub_dir = "av";
    static constexpr const char* config_sub_dir = "config";
    static constexpr const char* record_sub_dir = "record";
    static constexpr const char* av_file_extension = ".json";

    // Base address of the kernel API; call paths are appended to it.
    static std::string server_point();

    HttpHeaders header;  // {"Authorization": token} once configured
    std::string data_dir;
    std::string assets_path;
    std::string plugins_path;
    std::string this_plugin_path;
    std::string config_path;
    std::string record_path;
    bool init = false;

    void load_config(const SiyuanConfigModel& config);
    // True when the configuration names another data directory than the stored one.
    bool check_repeat_token(const SiyuanConfigModel& config) const;
    void _Parse();
    std::string av_file_path(const std::string& av_id) const;
    // "Not init", or the layout with the token masked.
    Json dump() const;
};
