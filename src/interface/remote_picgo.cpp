/*
 * Hands each picture to the picture-upload tool client by a location the tool can open, and keeps
 * whatever link the tool reports. `receive` and `receive_database` both end in `_receive`, which
 * gives nothing when the tool reports a failure. The batch form builds one job per asset and runs
 * them all through `run_all`, and each job writes its link into a shared map under the asset's
 * position. Planning returns only the file name, since the link is known only after the upload.
 */
#include "interface/remote_picgo.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "api/picgo.h"
#include "log.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

// The tool runs in a folder of its own: a file goes to it by its absolute path (a relative one
// is the service's, as the service read it), a web picture by its address.
std::string location_for_tool(const std::string& path, std::optional<ResourceType> type) {
    // A web address and an empty path pass through unchanged. A type that is not set does not
    // equal WEB, so such a path is made absolute. For example, "pics/a.png" with the service in
    // /srv becomes "/srv/pics/a.png".
    if (type == ResourceType::WEB || path.empty()) {
        return path;
    }
    return std::filesystem::absolute(path).string();
}

}  // namespace

Task<std::optional<std::string>> ICloudPicGo::receive(ResourcePtr resource, LogLevel log_level) {
    std::string location = location_for_tool(resource->true_file_path, resource->typ);
    std::optional<std::string> link = co_await _receive(std::move(location), log_level);
    co_return link;
}

Task<std::map<int, std::string>> ICloudPicGo::receive_database(AssetMap urls_info,
                                                               LogLevel log_level) {
    // The map is shared because every job writes into it. A failed upload leaves no entry, so
    // positions can be missing from the result.
    auto links = std::make_shared<std::map<int, std::string>>();
    std::vector<std::function<Task<void>()>> uploads;
    for (const auto& [position, asset] : urls_info) {
        // The position is copied into a named capture because a structured binding cannot be
        // captured directly in C++17. The location is worked out now, while `asset` is still in
        // reach.
        uploads.push_back([links, position = position, log_level,
                           location = location_for_tool(asset->path, asset->type)]() -> Task<void> {
            std::optional<std::string> link = co_await _receive(location, log_level);
            if (link) {
                (*links)[position] = std::move(*link);
            }
        });
    }
    co_await run_all(std::move(uploads));
    co_return *links;
}

Task<PlannedTransfer> ICloudPicGo::plan_receive(ResourcePtr resource) {
    co_return PlannedTransfer{true, "", resource->filename, std::nullopt};
}

PlannedTransfer ICloudPicGo::plan_receive_asset(const DataBaseResourceInfo& asset) {
    return {true, "", asset.filename, std::nullopt};
}

Task<std::optional<std::string>> ICloudPicGo::_receive(std::string url, LogLevel log_level) {
    const PicGoResponse response = co_await APIPicGo::upload_file(url);
    // Nothing is logged here on failure. On success `result` is read as holding the link.
    if (!response.success) {
        co_return std::nullopt;
    }
    logger()->log(log_level, "ICloudPicGo.receive | 上传成功 | new_path:{}", *response.result);
    co_return response.result;
}
