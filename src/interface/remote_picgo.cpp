#include "interface/remote_picgo.h"

#include "api/picgo.h"
#include "log.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

}  // namespace

Task<std::optional<std::string>> ICloudPicGo::receive(ResourcePtr resource, LogLevel log_level) {
    std::optional<std::string> link = co_await _receive(resource->true_file_path, log_level);
    co_return link;
}

Task<std::map<int, std::string>> ICloudPicGo::receive_database(AssetMap urls_info,
                                                               LogLevel log_level) {
    std::map<int, std::string> links;
    for (const auto& [position, asset] : urls_info) {
        std::optional<std::string> link = co_await _receive(asset->path, log_level);
        if (link) {
            links[position] = std::move(*link);
        }
    }
    co_return links;
}

Task<std::optional<std::string>> ICloudPicGo::_receive(std::string url, LogLevel log_level) {
    const PicGoResponse response = APIPicGo::upload_file(url);
    if (!response.success) {
        co_return std::nullopt;
    }
    logger()->log(log_level, "ICloudPicGo.receive | 上传成功 | new_path:{}", *response.result);
    co_return response.result;
}
