#pragma once
// The configuration store: registered tokens, the workspace configuration and the two remote
// store configurations.
#include <map>
#include <stdexcept>
#include <string>

#include "config/remote.h"
#include "config/siyuan.h"
#include "model/api_model.h"
#include "tools/base.h"

// A configuration that names another workspace than the configured one; its text is empty.
class ConfigRefused : public std::runtime_error {
  public:
    ConfigRefused() : std::runtime_error("") {}
};

class ConfigManager : public SingletonMeta<ConfigManager> {
  public:
    std::map<std::string, SiyuanConfig*> _siyuan;
    Cloud123Config& cloud_123 = Cloud123Config::instance();
    PicGoConfig& picgo = PicGoConfig::instance();

    // The workspace configuration registered for the token, or nullptr.
    SiyuanConfig* get_config(const std::string& token) const;
    // Applies an accepted configuration and registers its token; throws ConfigRefused for another
    // data directory, or the failure of a step (with its text) that could not be done.
    bool load_config(const ConfigModel& config);
};
