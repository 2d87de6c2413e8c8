#include "interface/remote_cloud123.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

#include "api/cloud123.h"
#include "api/siyuan.h"
#include "config/remote.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

constexpr const char* kUploadFailedToast = "上传失败: {filename}";
constexpr const char* kNoLinkPrefixToast = "123云盘未设置链接前缀 remote_path，无法上传";
constexpr std::chrono::milliseconds kPollWait{1000};

const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

// A JSON value as log lines show it: text without quotes, anything else as JSON.
std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The name is one segment of the URL, a space in it written "%20".
std::string link_of(const std::string& filename) {
    return unification_file_path(APICloud123::remote_url(replace_all(filename, " ", "%20")));
}

// After the create call, a call that stays rate limited ends the request.
Cloud123Response answered(std::optional<Cloud123Response> response, const char* call) {
    if (!response) {
        throw Cloud123Error(std::string("APICloud123.") + call + " | rate limited three times");
    }
    return std::move(*response);
}

// The listed part must be the slice at the same position: same MD5 and same length.
void verify_part(const Json& part, std::string_view slice) {
    const FileInfo info = get_file_info(slice);
    const std::string where = "md5:" + info.md5 + " file_size:" + std::to_string(info.size) +
                              " etag:" + text_of(part.at("etag")) +
                              " size:" + text_of(part.at("size")) +
                              " part:" + text_of(part.at("partNumber"));
    if (part.at("etag") != Json(info.md5) || part.at("size") != Json(info.size)) {
        logger()->error("ICloud123._MultiUploadFilePart | 校验失败 | " + where);
        throw Cloud123Error(
            "ICloud123._MultiUploadFilePart | a stored part differs from its slice");
    }
    logger()->info("ICloud123._MultiUploadFilePart | 校验成功 | " + where);
}

void send_slices(const Json& preuploadID, const std::vector<std::string_view>& slices,
                 std::size_t chunk_num) {
    for (std::size_t slice_no = 1; slice_no <= chunk_num; ++slice_no) {
        const Cloud123Response address = answered(
            APICloud123::get_slice_upload_url(preuploadID, static_cast<long long>(slice_no)),
            "get_slice_upload_url");
        const std::string url = address.data.at("presignedURL").get<std::string>();
        // Not examined: the part listing tells what arrived.
        CommonRequest::Put(url, "CommonRequest.put", {}, std::string(slices.at(slice_no - 1)));
    }
}

void verify_parts(const Json& preuploadID, const std::vector<std::string_view>& slices,
                  std::size_t chunk_num) {
    const Cloud123Response listing =
        answered(APICloud123::check_upload_integrity(preuploadID), "check_upload_integrity");
    if (listing.data.is_null()) {
        throw Cloud123Error("ICloud123._MultiUploadFilePart | the part listing has no data");
    }
    const Json& parts = listing.data.at("parts");
    if (!parts.is_array()) {
        throw Cloud123Error("ICloud123._MultiUploadFilePart | the part listing is no array");
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i >= chunk_num) {
            throw Cloud123Error("ICloud123._MultiUploadFilePart | more parts listed than sent");
        }
        verify_part(parts[i], slices.at(i));
    }
}

}  // namespace

Task<std::optional<std::string>> ICloud123::receive(ResourcePtr resource, LogLevel log_level) {
    std::string filename = resource->filename;
    std::optional<std::string> link =
        co_await _receive(resource->file, std::move(filename), log_level);
    co_return link;
}

Task<std::map<int, std::string>> ICloud123::receive_database(AssetMap urls_info,
                                                             LogLevel log_level) {
    const std::string remote_path = Cloud123Config::instance().remote_path;
    std::map<int, std::string> links;
    for (const auto& entry : urls_info) {
        const AssetInfoPtr asset = entry.second;
        std::optional<std::string> link;
        if (starts_with(asset->path, remote_path)) {
            link = asset->path;
        } else {
            std::string filename = asset->filename;
            link = co_await _receive(asset->file, std::move(filename), log_level);
        }
        if (link && !link->empty()) {
            links[entry.first] = *link;
        } else {
            APISiyuan::push_err_msg(fmt::format(fmt::runtime(kUploadFailedToast),
                                                fmt::arg("filename", asset->filename)));
        }
    }
    co_return links;
}

Task<std::optional<std::string>> ICloud123::_receive(const std::string& file, std::string filename,
                                                     LogLevel log_level) {
    if (file.empty()) {
        co_return std::nullopt;
    }
    const std::optional<Cloud123Response> created = APICloud123::upload_file(file, filename);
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
    const long long slice_size = integer_at(created->data, "sliceSize");
    if (slice_size <= 0) {
        throw Cloud123Error("ICloud123._receive | the platform gave no usable slice size");
    }
    const std::vector<std::string_view> slices =
        split_file_context(file, static_cast<std::size_t>(slice_size));
    const std::pair<bool, bool> completion =
        _MultiUploadFilePart(preupload_id, slices, slices.size());
    const bool confirmed = co_await _CheckReplace(preupload_id, filename, completion.second);
    if (!confirmed) {
        // A link to a file the platform may never store would leave a dead picture in the note.
        logger()->warn("ICloud123._receive | upload not confirmed, no link written | filename:" +
                       filename);
        co_return std::nullopt;
    }
    co_return link;
}

std::pair<bool, bool> ICloud123::_MultiUploadFilePart(
    const Json& preuploadID, const std::vector<std::string_view>& file_split_list,
    std::size_t chunk_num) {
    send_slices(preuploadID, file_split_list, chunk_num);
    verify_parts(preuploadID, file_split_list, chunk_num);
    const Cloud123Response done =
        answered(APICloud123::upload_complete(preuploadID), "upload_complete");
    return {done.data.at("async").get<bool>(), done.data.at("completed").get<bool>()};
}

Task<bool> ICloud123::_CheckReplace(Json preuploadID, std::string filename, bool completed,
                                    int check_times) {
    if (completed) {
        co_return true;
    }
    for (int i = 0; i < check_times; ++i) {
        const Cloud123Response poll =
            answered(APICloud123::upload_async_result(preuploadID), "upload_async_result");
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

void ICloud123::require_link_prefix() {
    if (!Cloud123Config::instance().remote_path.empty()) {
        return;
    }
    APISiyuan::push_err_msg(kNoLinkPrefixToast);
    throw std::runtime_error("ICloud123 | no remote_path: the uploads would have no links");
}
