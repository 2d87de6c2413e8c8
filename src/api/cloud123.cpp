#include "api/cloud123.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "api/siyuan.h"
#include "config/remote.h"
#include "log.h"
#include "tools/file.h"

namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kLimitPause{500};
constexpr const char* kDuplicateToast = "远程目录下文件名重复无法创建: {filename}";

const Logger& logger() {
    static const Logger named = get_logger("api_remote");
    return named;
}

std::string label(const std::string& name) {
    return "APICloud123." + name;
}

std::optional<Reply> post(const std::string& name, const std::string& path,
                          const HttpHeaders& headers, const Json& body) {
    return CommonRequest::Post(Cloud123Config::api_url() + path, label(name), headers,
                               dump_line_ascii(body));
}

// A POST of `body` to `path` through the header wrapper.
std::optional<Cloud123Response> post_call(const std::string& name, const std::string& path,
                                          const Json& body,
                                          const APICloud123::Acceptance& accept = {}) {
    const APICloud123::Send send = [&](const HttpHeaders& headers) {
        return post(name, path, headers, body);
    };
    return APICloud123::auto_header_response(name, send, accept);
}

long long folder_or_upload_folder(long long parent) {
    return parent != 0 ? parent : Cloud123Config::instance().dir_id;
}

// The reply of one attempt; a missing or unreadable reply ends the call. The texts name no
// part of the body, which may carry credentials.
Cloud123Response parse_reply(const std::string& name, const std::optional<Reply>& reply) {
    if (!reply) {
        throw Cloud123Error(label(name) + " | no reply");
    }
    const Json body = Json::parse(reply->body, nullptr, false);
    if (body.is_discarded()) {
        throw Cloud123Error(label(name) + " | the reply is not JSON");
    }
    try {
        return Cloud123Response(body);
    } catch (const std::invalid_argument& e) {
        throw Cloud123Error(label(name) + " | " + e.what());
    }
}

bool is_refusal(const Cloud123Response& response, const char* message) {
    return response.code == 1 && response.message == message;
}

std::string ids_text(const std::vector<long long>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

// The outcome of a removal call in the log, then the standard check.
bool logged_removal(const Cloud123Response& response, const std::string& call, const char* done,
                    const char* failed, const std::vector<long long>& file_ids) {
    if (response.code == 0) {
        logger()->debug(label(call) + " | " + done + " | file_ids:" + ids_text(file_ids));
    } else {
        logger()->error(label(call) + " | " + failed + " | " + response.info());
    }
    return response.Check();
}

// `name` percent-encoded as one segment of a URL path: every byte but the unreserved ones.
std::string path_segment(const std::string& name) {
    const std::unique_ptr<char, decltype(&curl_free)> encoded(
        curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size())), &curl_free);
    if (!encoded) {
        throw std::bad_alloc();
    }
    return encoded.get();
}

// A create refused for the name is accepted when the file stored under that name is this one.
bool accept_duplicate_name(Cloud123Response& response, const std::string& file,
                           const std::string& filename) {
    if (!is_refusal(response, APIErrorMessage::文件重复)) {
        return response.Check();
    }
    const std::optional<Reply> stored =
        CommonRequest::Get(APICloud123::remote_url(path_segment(filename)), label("upload_file"));
    const FileInfo local = get_file_info(file);
    if (stored) {
        const FileInfo remote = get_file_info(stored->body);
        if (remote.md5 == local.md5 && remote.size == local.size) {
            response.reuse = true;
            return true;
        }
    }
    APISiyuan::push_err_msg(
        fmt::format(fmt::runtime(kDuplicateToast), fmt::arg("filename", filename)));
    return false;
}

}  // namespace

std::optional<Cloud123Response> APICloud123::auto_header_response(const std::string& name,
                                                                  const Send& send,
                                                                  const Acceptance& accept) {
    HttpHeaders headers = Cloud123Config::default_header();
    headers.emplace_back("Authorization", get_token());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Cloud123Response response = parse_reply(name, send(headers));
        if (response.IsLimit(kLimitPause)) {
            continue;
        }
        const bool accepted = accept ? accept(response) : response.Check(label(name));
        if (!accepted) {
            throw Cloud123Error(label(name) + " | refused: " + response.info());
        }
        return response;
    }
    return std::nullopt;
}

std::optional<Cloud123Response> APICloud123::upload_file(const std::string& file,
                                                         const std::string& filename,
                                                         long long parent) {
    const long long parent_id = folder_or_upload_folder(parent);
    const FileInfo info = get_file_info(file);
    const Json body = {{"parentFileId", parent_id},
                       {"Etag", info.md5},
                       {"size", info.size},
                       {"filename", filename}};
    const Acceptance accept = [&](Cloud123Response& response) {
        return accept_duplicate_name(response, file, filename);
    };
    return post_call("upload_file", "/upload/v1/file/create", body, accept);
}

std::optional<Cloud123Response> APICloud123::get_slice_upload_url(const Json& preuploadID,
                                                                  long long slice_no) {
    const Json body = {{"preuploadID", preuploadID}, {"sliceNo", slice_no}};
    return post_call("get_slice_upload_url", "/upload/v1/file/get_upload_url", body);
}

std::optional<Cloud123Response> APICloud123::check_upload_integrity(const Json& preuploadID) {
    const Json body = {{"preuploadID", preuploadID}};
    return post_call("check_upload_integrity", "/upload/v1/file/list_upload_parts", body);
}

std::optional<Cloud123Response> APICloud123::upload_complete(const Json& preuploadID) {
    const Json body = {{"preuploadID", preuploadID}};
    return post_call("upload_complete", "/upload/v1/file/upload_complete", body);
}

std::optional<Cloud123Response> APICloud123::upload_async_result(const Json& preuploadID) {
    const Json body = {{"preuploadID", preuploadID}};
    return post_call("upload_async_result", "/upload/v1/file/upload_async_result", body);
}

std::optional<Cloud123Response> APICloud123::get_file_list(long long limit, long long last_file_id,
                                                           long long parent) {
    const Send send = [&](const HttpHeaders& headers) {
        HttpHeaders params = {{"parentFileId", std::to_string(folder_or_upload_folder(parent))},
                              {"Limit", std::to_string(limit)}};
        if (last_file_id != 0) {
            params.emplace_back("LastFileId", std::to_string(last_file_id));
        }
        return CommonRequest::Get(Cloud123Config::api_url() + "/api/v2/file/list",
                                  label("get_file_list"), params, headers);
    };
    return auto_header_response("get_file_list", send);
}

std::optional<Cloud123Response> APICloud123::move_file_to_trash(
    const std::vector<long long>& file_ids) {
    const Json body = {{"FileIds", file_ids}};
    const Acceptance accept = [&](Cloud123Response& response) {
        return logged_removal(response, "move_file_to_trash", "删除成功", "删除失败", file_ids);
    };
    return post_call("move_file_to_trash", "/api/v1/file/trash", body, accept);
}

std::optional<Cloud123Response> APICloud123::move_file_to_dest_dir(
    const std::vector<long long>& file_ids, long long dest_dir) {
    const Json body = {{"FileIds", file_ids}, {"toParentFileId", dest_dir}};
    const Acceptance accept = [&](Cloud123Response& response) {
        if (is_refusal(response, APIErrorMessage::文件移动_已在当前文件夹)) {
            // The files already lie in the target folder; this copy goes to the trash, and the
            // move counts as done whatever that call yields.
            move_file_to_trash(file_ids);
            return true;
        }
        return logged_removal(response, "move_file_to_dest_dir", "移动成功", "移动失败", file_ids);
    };
    return post_call("move_file_to_dest_dir", "/api/v1/file/move", body, accept);
}

std::string APICloud123::remote_url(const std::string& filename) {
    const std::string& prefix = Cloud123Config::instance().remote_path;
    if (prefix.empty() || prefix.back() == '/') {
        return prefix + filename;
    }
    return prefix + "/" + filename;
}
