#include "interface/remote_cloud123.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "api/siyuan.h"
#include "config/remote.h"
#include "log.h"
#include "tools/async_gate.h"
#include "tools/string.h"

namespace {

constexpr const char* kUploadFailedToast = "上传失败: {filename}";
constexpr const char* kNoLinkPrefixToast = "123云盘未设置链接前缀 remote_path，无法上传";
constexpr std::chrono::milliseconds kPollWait{1000};

const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

// The name is one segment of the URL, a space in it written "%20".
std::string link_of(const std::string& filename) {
    return unification_file_path(APICloud123::remote_url(replace_all(filename, " ", "%20")));
}

// Shared by every request: the platform limits each account, not each request.
AsyncGate& side_by_side() {
    static AsyncGate gate(ICloud123::max_side_by_side);
    return gate;
}

// Two uploads of one name would race for it: the platform keeps names unique in a folder.
KeyedGate& one_per_name() {
    static KeyedGate gate;
    return gate;
}

// The platform's slice size for a file of `size` bytes; one it cannot mean, or one that would cut
// the file into more slices than it takes, ends the upload.
std::size_t usable_slice_size(const Json& created, std::size_t size) {
    const long long slice_size = integer_at(created, "sliceSize");
    if (slice_size <= 0) {
        throw Cloud123Error("ICloud123._receive | the platform gave no usable slice size");
    }
    const auto slice = static_cast<std::size_t>(slice_size);
    const std::size_t count = (size + slice - 1) / slice;
    if (count > ICloud123::max_slices) {
        throw Cloud123Error("ICloud123._receive | the slice size would make " +
                            std::to_string(count) + " slices");
    }
    return slice;
}

// The bytes of a picture for its upload, sharing their room in the picture budget.
FileBytes upload_bytes(FileData data) {
    const auto shared = std::make_shared<FileData>(std::move(data));
    return FileBytes(shared, &shared->file);
}

// An asset is read (or fetched) again when it goes up: discovery kept none of its bytes.
Task<std::optional<std::string>> upload_asset(AssetInfoPtr asset, LogLevel log_level) {
    std::optional<FileData> data = co_await get_file_info_by_type(asset->link, asset->type);
    if (!data) {
        co_return std::nullopt;
    }
    std::optional<std::string> link =
        co_await ICloud123::_receive(upload_bytes(std::move(*data)), asset->filename, log_level);
    co_return link;
}

}  // namespace

// The picture is read (or its kept bytes taken) before the upload waits for its place, so that no
// upload holds a place while it waits for room in the picture budget.
Task<std::optional<std::string>> ICloud123::receive(ResourcePtr resource, LogLevel log_level) {
    std::optional<FileData> data = co_await resource->take_file();
    if (!data) {
        co_return std::nullopt;
    }
    std::string filename = resource->filename;
    std::optional<std::string> link =
        co_await _receive(upload_bytes(std::move(*data)), std::move(filename), log_level);
    co_return link;
}

Task<std::map<int, std::string>> ICloud123::receive_database(AssetMap urls_info,
                                                             LogLevel log_level) {
    const std::string remote_path = Cloud123Config::instance().remote_path;
    auto links = std::make_shared<std::map<int, std::string>>();
    std::vector<std::function<Task<void>()>> uploads;
    for (const auto& [position, asset] : urls_info) {
        uploads.push_back(
            [links, position = position, asset = asset, remote_path, log_level]() -> Task<void> {
                std::optional<std::string> link;
                if (starts_with(asset->path, remote_path)) {
                    link = asset->path;
                } else {
                    link = co_await upload_asset(asset, log_level);
                }
                if (link && !link->empty()) {
                    (*links)[position] = *link;
                    co_return;
                }
                std::string toast = fmt::format(fmt::runtime(kUploadFailedToast),
                                                fmt::arg("filename", asset->filename));
                co_await APISiyuan::async_push_err_msg(std::move(toast));
            });
    }
    co_await run_all(std::move(uploads));
    co_return *links;
}

Task<PlannedTransfer> ICloud123::plan_receive(ResourcePtr resource) {
    co_return PlannedTransfer{true, "", resource->filename, link_of(resource->filename)};
}

PlannedTransfer ICloud123::plan_receive_asset(const DataBaseResourceInfo& asset) {
    if (starts_with(asset.path, Cloud123Config::instance().remote_path)) {
        return {false, "on_end_point", asset.filename, asset.path};
    }
    return {true, "", asset.filename, link_of(asset.filename)};
}

Task<std::optional<std::string>> ICloud123::_receive(FileBytes file, std::string filename,
                                                     LogLevel log_level) {
    if (file->empty()) {
        co_return std::nullopt;
    }
    const KeyedGate::Pass name_pass = co_await one_per_name().enter(filename);
    const AsyncGate::Pass pass = co_await side_by_side().enter();
    const std::optional<Cloud123Response> created =
        co_await APICloud123::upload_file(file, filename);
    if (!created) {
        co_return std::nullopt;
    }
    const std::string link = link_of(filename);
    if (created->is_reuse()) {
        logger()->log(log_level, "ICloud123.upload | 上传成功 | filename:" + filename +
                                     " data:" + dump_line(created->data));
        co_return link;
    }
    const Json preupload_id = created->data.at("preuploadID");
    const std::size_t slice_size = usable_slice_size(created->data, file->size());
    const std::pair<bool, bool> completion =
        co_await _MultiUploadFilePart(preupload_id, file, slice_size);
    const bool confirmed = co_await _CheckReplace(preupload_id, filename, completion.second);
    if (!confirmed) {
        // A link to a file the platform may never store would leave a dead picture in the note.
        logger()->warn("ICloud123._receive | upload not confirmed, no link written | filename:" +
                       filename);
        co_return std::nullopt;
    }
    co_return link;
}

Task<bool> ICloud123::_CheckReplace(Json preuploadID, std::string filename, bool completed,
                                    int check_times) {
    if (completed) {
        co_return true;
    }
    for (int i = 0; i < check_times; ++i) {
        std::optional<Cloud123Response> reply =
            co_await APICloud123::upload_async_result(preuploadID);
        const Cloud123Response poll = answered(std::move(reply), "upload_async_result");
        const Json& data = poll.data;
        if (data.is_object() && data.contains("completed") && data["completed"] == true) {
            logger()->info("ICloud123._CheckReplace | 异步校验上传成功 | filename:" + filename +
                           " times:" + std::to_string(i + 1));
            co_return true;
        }
        co_await async_sleep(kPollWait);
    }
    logger()->error("ICloud123._CheckReplace | 异步校验上传失败 | filename:" + filename +
                    " times:" + std::to_string(check_times));
    co_return false;
}

Task<void> ICloud123::require_link_prefix(bool toast) {
    if (!Cloud123Config::instance().remote_path.empty()) {
        co_return;
    }
    if (toast) {
        co_await APISiyuan::async_push_err_msg(kNoLinkPrefixToast);
    }
    throw std::runtime_error("ICloud123 | no remote_path: the uploads would have no links");
}
