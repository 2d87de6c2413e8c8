#pragma once
// The configurations of the two remote picture stores.
#include <string>

#include "model/api_model.h"
#include "tools/base.h"
#include "tools/json.h"
#include "tools/net.h"

class Cloud123Config : public SingletonMeta<Cloud123Config> {
  public:
    static std::string api_url();
    static const HttpHeaders& default_header();  // {"Platform": "open_platform"}

    Json key = Json::object();  // {"clientID": AK, "clientSecret": SK}
    long long dir_id = 0;
    long long history_dir_id = 0;
    std::string remote_path;
    bool init = false;

    void sync_config(const std::optional<Cloud123ConfigModel>& config);
    // The credentials as the body of the access-token request.
    std::string key_dump() const;
    Json dump() const;
};

class PicGoConfig : public SingletonMeta<PicGoConfig> {
  public:
    static std::string picgo_url();

    std::string remote_path;
    bool init = false;

    void sync_config(const std::optional<PicGoConfigModel>& config);
    Json dump() const;
};
