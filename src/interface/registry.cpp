/*
 * Maps each end point to its receiver singleton and its configuration singleton. The Siyuan
 * configuration carries no remote path, so the link prefix for Siyuan comes from its assets folder
 * instead. Every unknown end point raises.
 */
#include "interface/registry.h"

#include <map>
#include <stdexcept>

#include "interface/local.h"
#include "interface/remote_cloud123.h"
#include "interface/remote_picgo.h"

namespace {

const std::map<EndPoint, IBase*>& receivers() {
    // Built once, on the first call. `NONE` has no entry, so looking it up reaches `no_entry`.
    static const std::map<EndPoint, IBase*> map = {
        {EndPoint::PICGO, &ICloudPicGo::instance()},
        {EndPoint::CLOUD_123, &ICloud123::instance()},
        {EndPoint::SIYUAN, &ISiyuan::instance()},
    };
    return map;
}

[[noreturn]] void no_entry(EndPoint point) {
    // The message is the end point's log text.
    throw std::out_of_range(endpoint_log_text(point));
}

}  // namespace

IBase& EndPointMap(EndPoint point) {
    auto found = receivers().find(point);
    if (found == receivers().end()) {
        no_entry(point);
    }
    return *found->second;
}

EndPointConfig EndPointConfigMap(EndPoint point) {
    switch (point) {
        case EndPoint::CLOUD_123:
            return &Cloud123Config::instance();
        case EndPoint::PICGO:
            return &PicGoConfig::instance();
        case EndPoint::SIYUAN:
            return &SiyuanConfig::instance();
        // `NONE` breaks out of the switch, and so does any value no case names; both reach
        // `no_entry`.
        case EndPoint::NONE:
            break;
    }
    no_entry(point);
}

const std::string& remote_path_of(EndPoint point) {
    return std::visit(
        [](auto* config) -> const std::string& {
            // `decltype(config)` is the pointer type of the variant's active alternative. The
            // Siyuan branch throws, and the other branches return a reference into a configuration
            // singleton.
            if constexpr (std::is_same_v<decltype(config), SiyuanConfig*>) {
                throw std::invalid_argument("the workspace configuration has no remote_path");
            } else {
                return config->remote_path;
            }
        },
        EndPointConfigMap(point));
}

std::string link_prefix_of(EndPoint point) {
    // Handled before `remote_path_of`, which would throw for `SIYUAN`. With `assets_sub_dir` set
    // to "assets", the prefix is "assets/".
    if (point == EndPoint::SIYUAN) {
        return std::string(SiyuanConfig::assets_sub_dir) + "/";
    }
    // Returns a copy of the configured `remote_path`.
    return remote_path_of(point);
}
