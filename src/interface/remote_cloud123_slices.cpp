// The slices of a sliced upload: sent side by side, verified against the parts the platform
// lists, then the upload completed.
#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "interface/remote_cloud123.h"
#include "log.h"
#include "tools/async_gate.h"

namespace {

constexpr int kPutAttempts = 2;

const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

// A JSON value as log lines show it: text without quotes, anything else as JSON.
std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The address a slice goes to; one that is not a web address ends the upload.
std::string presigned_url(const Cloud123Response& address) {
    const Json url = address.data.is_object() ? address.data.value("presignedURL", Json()) : Json();
    const std::string text = url.is_string() ? url.get<std::string>() : std::string();
    std::string scheme = text.substr(0, text.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((scheme != "http" && scheme != "https") || text.compare(scheme.size(), 3, "://") != 0) {
        throw Cloud123Error("ICloud123._MultiUploadFilePart | the slice address is no web address");
    }
    return text;
}

// One PUT of the slice, without the platform's headers; true when it was answered 2xx.
Task<bool> put_slice(std::string url, std::string slice) {
    HttpExchange request = platform_exchange("PUT", std::move(url), slice.size());
    request.body = std::move(slice);
    const AsyncPostReply outcome =
        co_await CommonAsyncRequest::Send(std::move(request), "CommonRequest.put", true);
    co_return outcome.reply.has_value();
}

// Asks for the slice's address and sends it there, once more if it was not taken.
Task<void> send_slice(Json preuploadID, FileBytes file, std::size_t slice_size,
                      std::size_t slice_no) {
    std::optional<Cloud123Response> reply =
        co_await APICloud123::get_slice_upload_url(preuploadID, static_cast<long long>(slice_no));
    const std::string url = presigned_url(answered(std::move(reply), "get_slice_upload_url"));
    const std::string_view slice =
        std::string_view(*file).substr((slice_no - 1) * slice_size, slice_size);
    for (int attempt = 0; attempt < kPutAttempts; ++attempt) {
        const bool stored = co_await put_slice(url, std::string(slice));
        if (stored) {
            co_return;
        }
    }
    throw Cloud123Error("ICloud123._MultiUploadFilePart | slice " + std::to_string(slice_no) +
                        " was not stored");
}

Task<void> send_slices(Json preuploadID, FileBytes file, std::size_t slice_size,
                       std::size_t count) {
    auto gate = std::make_shared<AsyncGate>(ICloud123::max_slices_side_by_side);
    // Once one slice failed the upload is lost: the slices not yet begun are not sent, and the
    // failure is raised once those under way have ended, so that the upload's place is not
    // given up while its slices still go.
    auto failure = std::make_shared<std::exception_ptr>();
    std::vector<std::function<Task<void>()>> jobs;
    for (std::size_t slice_no = 1; slice_no <= count; ++slice_no) {
        jobs.push_back([=]() -> Task<void> {
            const AsyncGate::Pass pass = co_await gate->enter();
            if (*failure) {
                co_return;
            }
            try {
                co_await send_slice(preuploadID, file, slice_size, slice_no);
            } catch (...) {
                if (!*failure) {
                    *failure = std::current_exception();
                }
            }
        });
    }
    co_await run_all(std::move(jobs));
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

// The slice a listed part stands for: its `partNumber`, a number or a text of digits.
std::optional<std::size_t> part_number(const Json& part) {
    const Json number = part.is_object() ? part.value("partNumber", Json()) : Json();
    if (number.is_number_unsigned()) {
        return number.get<std::size_t>();
    }
    if (number.is_number_integer() && number.get<long long>() >= 0) {
        return static_cast<std::size_t>(number.get<long long>());
    }
    if (number.is_string()) {
        const std::string text = number.get<std::string>();
        if (!text.empty() && text.size() < 10 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::stoul(text);
        }
    }
    return std::nullopt;
}

// The listed parts by slice number. An empty listing (no `data`, or no parts) gives none; a part
// that stands for no slice, or twice for one, ends the upload.
std::map<std::size_t, Json> listed_parts(const Cloud123Response& listing, std::size_t count) {
    const Json& data = listing.data;
    const Json parts = data.is_object() ? data.value("parts", Json()) : Json();
    if (!parts.is_null() && !parts.is_array()) {
        throw Cloud123Error("ICloud123._MultiUploadFilePart | the part listing is no array");
    }
    std::map<std::size_t, Json> by_number;
    for (const Json& part : parts.is_array() ? parts : Json::array()) {
        const std::optional<std::size_t> number = part_number(part);
        if (!number || *number < 1 || *number > count || !by_number.emplace(*number, part).second) {
            throw Cloud123Error(
                "ICloud123._MultiUploadFilePart | a listed part is no slice: " +
                text_of(part.is_object() ? part.value("partNumber", Json()) : part));
        }
    }
    return by_number;
}

// The listed part must be the slice it names: same MD5 and same length.
void verify_part(const Json& part, const FileInfo& slice) {
    const std::string where = "md5:" + slice.md5 + " file_size:" + std::to_string(slice.size) +
                              " etag:" + text_of(part.value("etag", Json())) +
                              " size:" + text_of(part.value("size", Json())) +
                              " part:" + text_of(part.at("partNumber"));
    if (part.value("etag", Json()) != Json(slice.md5) ||
        part.value("size", Json()) != Json(slice.size)) {
        logger()->error("ICloud123._MultiUploadFilePart | 校验失败 | " + where);
        throw Cloud123Error(
            "ICloud123._MultiUploadFilePart | a stored part differs from its slice");
    }
    logger()->info("ICloud123._MultiUploadFilePart | 校验成功 | " + where);
}

// Every slice must be listed and match. A file of one slice needs no listing: the platform
// lists nothing for a file smaller than a slice.
Task<void> verify_parts(Json preuploadID, const std::vector<FileInfo>& slices) {
    std::optional<Cloud123Response> reply =
        co_await APICloud123::check_upload_integrity(preuploadID);
    const Cloud123Response listing = answered(std::move(reply), "check_upload_integrity");
    const std::map<std::size_t, Json> parts = listed_parts(listing, slices.size());
    if (parts.empty() && slices.size() == 1) {
        co_return;
    }
    for (std::size_t number = 1; number <= slices.size(); ++number) {
        const auto found = parts.find(number);
        if (found == parts.end()) {
            logger()->error(
                "ICloud123._MultiUploadFilePart | 校验失败 | md5:" + slices[number - 1].md5 +
                " file_size:" + std::to_string(slices[number - 1].size) +
                " part:" + std::to_string(number) + " not listed");
            throw Cloud123Error("ICloud123._MultiUploadFilePart | a slice is not listed");
        }
        verify_part(found->second, slices[number - 1]);
    }
}

}  // namespace

Task<std::pair<bool, bool>> ICloud123::_MultiUploadFilePart(Json preuploadID, FileBytes file,
                                                            std::size_t slice_size) {
    const std::vector<FileInfo> slices = co_await slice_infos_off_loop(file, slice_size);
    co_await send_slices(preuploadID, file, slice_size, slices.size());
    co_await verify_parts(preuploadID, slices);
    std::optional<Cloud123Response> reply = co_await APICloud123::upload_complete(preuploadID);
    const Cloud123Response done = answered(std::move(reply), "upload_complete");
    co_return std::pair<bool, bool>{done.data.at("async").get<bool>(),
                                    done.data.at("completed").get<bool>()};
}
