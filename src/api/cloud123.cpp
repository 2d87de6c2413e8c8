/*
 * Implements the cloud drive client's calls on top of CommonAsyncRequest::Send. Each operation
 * builds a Call and goes through auto_header_response, which takes a token, waits for the
 * operation's CallPace turn, sends one attempt with send_once, and loops over rate limits and a
 * single token renewal before an Acceptance or the standard Check decides. parse_reply turns every
 * missing, broken or unreadable reply into Cloud123Error. Digests run on the file threads through
 * off_loop, and a create refused for a duplicate name is settled by downloading the stored file
 * from its public address and comparing digests.
 */
#include "api/cloud123.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "api/cloud123_pace.h"
#include "api/siyuan.h"
#include "config/remote.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

// kAttempts counts only rate-limited attempts of one call; the text raised by answered, "three
// times", matches it.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kLimitPause{500};
constexpr long long kRateLimited = 429;
constexpr long long kInvalidToken = 401;
// kBaseTime and kBytesPerSecond size every exchange's total timeout in platform_exchange.
constexpr std::chrono::seconds kBaseTime{60};
constexpr std::size_t kBytesPerSecond = 64 * 1024;
constexpr const char* kDuplicateToast = "远程目录下文件名重复无法创建: {filename}";

const Logger& logger() {
    static const Logger named = get_logger("api_remote");
    return named;
}

std::string label(const std::string& name) {
    return "APICloud123." + name;
}

// Only 0 is replaced by the configured dir_id; any other id, negative ones included, goes through
// unchanged.
long long folder_or_upload_folder(long long parent) {
    return parent != 0 ? parent : Cloud123Config::instance().dir_id;
}

// The reply of one attempt; a missing or unreadable reply ends the call. The texts name no
// part of the body, which may carry credentials.
Cloud123Response parse_reply(const std::string& name, const std::optional<AsyncReply>& reply) {
    // Every failure becomes Cloud123Error, so callers catch one type; read() raises here when the
    // body broke off after a 200.
    if (!reply) {
        throw Cloud123Error(label(name) + " | no reply");
    }
    Json body;
    try {
        body = parse_json(reply->read(), false);
    } catch (const std::runtime_error& e) {
        throw Cloud123Error(label(name) + " | " + e.what());
    }
    // A discarded value marks text the parser could not read as JSON.
    if (body.is_discarded()) {
        throw Cloud123Error(label(name) + " | the reply is not JSON");
    }
    try {
        return Cloud123Response(body);
    } catch (const std::invalid_argument& e) {
        throw Cloud123Error(label(name) + " | " + e.what());
    }
}

// One attempt's outcome: rate limited (code 429 in the body, or as the HTTP status), or the
// reply to decide on.
struct Attempt {
    bool limited = false;
    std::optional<Cloud123Response> response;
};

// Only a 429 status yields a limited attempt without a body. Any other refused status leaves reply
// empty, so parse_reply raises "no reply". A 200 whose body reports a limit (IsLimit) is also
// marked limited but keeps its parsed response.
Task<Attempt> send_once(const APICloud123::Call& call, const std::string& token) {
    std::string url = url_with_params(Cloud123Config::api_url() + call.path, call.params);
    // Only POST carries a body, dumped as one ASCII line; its length sizes the timeout, so a GET
    // gets the 60 s base.
    std::string body = call.method == "POST" ? dump_line_ascii(call.body) : std::string();
    const std::size_t size = body.size();
    HttpExchange request = platform_exchange(call.method, std::move(url), size);
    request.headers = Cloud123Config::default_header();
    // The token is appended after the default headers as the Authorization header.
    request.headers.emplace_back("Authorization", token);
    if (call.method == "POST") {
        request.body = std::move(body);
    }
    const AsyncPostReply outcome =
        co_await CommonAsyncRequest::Send(std::move(request), label(call.name));
    if (outcome.refused && outcome.refused->status == kRateLimited) {
        co_return Attempt{true, std::nullopt};
    }
    Cloud123Response response = parse_reply(call.name, outcome.reply);
    const bool limited = response.IsLimit();
    co_return Attempt{limited, std::move(response)};
}

// Compares the whole message, unlike is_already_in_folder, which checks only how the message
// begins.
bool is_refusal(const Cloud123Response& response, const char* message) {
    return response.code == 1 && response.message == message;
}

std::string ids_text(const std::vector<long long>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

// The outcome of a removal call in the log, then the standard check.
bool logged_removal(const Cloud123Response& response, const std::string& call, const char* done,
                    const char* failed, const std::vector<long long>& file_ids) {
    // The log line follows code 0, but acceptance is still Check's verdict, not this test.
    if (response.code == 0) {
        logger()->debug(label(call) + " | " + done + " | file_ids:" + ids_text(file_ids));
    } else {
        logger()->error(label(call) + " | " + failed + " | " + response.info());
    }
    return response.Check();
}

// `name` percent-encoded as one segment of a URL path: every byte but the unreserved ones.
std::string path_segment(const std::string& name) {
    // curl_easy_escape returns a string that must go to curl_free; the unique_ptr frees it on
    // every path, and a null result is raised as bad_alloc. Example: "a b.png" becomes
    // "a%20b.png".
    const std::unique_ptr<char, decltype(&curl_free)> encoded(
        curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size())), &curl_free);
    if (!encoded) {
        throw std::bad_alloc();
    }
    return encoded.get();
}

// The file stored under `filename`, fetched whole only when it is no longer than the local one.
Task<std::optional<FileInfo>> stored_file_info(const std::string& filename, long long size) {
    // The local size sizes the timeout and, plus one byte, the reply bound, so a stored file past
    // that bound fails the exchange instead of being read whole.
    const auto expected = static_cast<std::size_t>(size);
    HttpExchange request = platform_exchange("GET", APICloud123::remote_url(path_segment(filename)),
                                             expected, expected + 1);
    AsyncPostReply outcome =
        co_await CommonAsyncRequest::Send(std::move(request), label("upload_file"));
    // A non-200 status, a transport failure or a broken-off body all count as no stored file,
    // which leaves the refusal standing.
    if (!outcome.reply || !outcome.reply->body_error.empty()) {
        co_return std::nullopt;
    }
    // The body moves into a shared string so the digest on the file threads holds its own
    // reference.
    auto body = std::make_shared<const std::string>(std::move(outcome.reply->body_data));
    const FileInfo stored = co_await file_info_off_loop(std::move(body));
    co_return stored;
}

// A create refused for the name is accepted when the file stored under that name is this one.
Task<bool> accept_duplicate_name(Cloud123Response& response, const FileInfo& local,
                                 const std::string& filename) {
    // Any reply other than that exact refusal gets the standard check.
    if (!is_refusal(response, APIErrorMessage::文件重复)) {
        co_return response.Check();
    }
    const std::optional<FileInfo> stored = co_await stored_file_info(filename, local.size);
    // Matching md5 and size mean the stored file has the same bytes: the refusal is accepted and
    // reuse marks the response as answered by that file.
    if (stored && stored->md5 == local.md5 && stored->size == local.size) {
        response.reuse = true;
        co_return true;
    }
    // fmt::runtime is needed because the format string is passed at run time with the named
    // {filename} field; returning false then makes auto_header_response raise.
    std::string toast = fmt::format(fmt::runtime(kDuplicateToast), fmt::arg("filename", filename));
    co_await APISiyuan::async_push_err_msg(std::move(toast));
    co_return false;
}

Task<std::optional<Cloud123Response>> post_call(std::string name, std::string path, Json body,
                                                APICloud123::Acceptance accept = {}) {
    APICloud123::Call call{std::move(name), "POST", std::move(path), std::move(body), {}};
    std::optional<Cloud123Response> response =
        co_await APICloud123::auto_header_response(std::move(call), std::move(accept));
    co_return response;
}

// Runs `work` on the file threads; the bytes travel with it, so that they outlive this frame
// if the loop goes away first.
template <class T>
Task<T> off_loop(FileBytes file, std::function<T(const std::string&)> work) {
    // The result sits in a shared_ptr and the lambda holds copies of file and work, so the work
    // touches nothing on this coroutine's frame; T must be default-constructible.
    auto result = std::make_shared<T>();
    std::function<void()> run = [result, file, work = std::move(work)] { *result = work(*file); };
    co_await run_off_loop(std::move(run));
    co_return std::move(*result);
}

}  // namespace

bool is_already_in_folder(const Cloud123Response& response) {
    return response.code == 1 &&
           starts_with(response.message, APIErrorMessage::文件移动_已在当前文件夹);
}

Cloud123Response answered(std::optional<Cloud123Response> response, const char* call) {
    if (!response) {
        throw Cloud123Error(label(call) + " | rate limited three times");
    }
    return std::move(*response);
}

HttpExchange platform_exchange(std::string method, std::string url, std::size_t bytes,
                               std::size_t max_reply_bytes) {
    HttpExchange request;
    request.method = std::move(method);
    request.url = std::move(url);
    // Example: 1 MiB gives 1048576 × 1000 / 65536 = 16000 ms, so 76 s in all; with integer
    // division, 65 bytes or fewer add nothing.
    request.total_timeout = kBaseTime + std::chrono::milliseconds(bytes * 1000 / kBytesPerSecond);
    request.max_body_bytes = max_reply_bytes;
    return request;
}

Task<FileInfo> file_info_off_loop(FileBytes file) {
    std::function<FileInfo(const std::string&)> digest = [](const std::string& bytes) {
        return get_file_info(bytes);
    };
    FileInfo info = co_await off_loop(std::move(file), std::move(digest));
    co_return info;
}

Task<std::vector<FileInfo>> slice_infos_off_loop(FileBytes file, std::size_t slice_size) {
    std::function<std::vector<FileInfo>(const std::string&)> digests =
        [slice_size](const std::string& bytes) {
            std::vector<FileInfo> infos;
            // Each slice is a view into the shared bytes, digested in order, so infos[i] is slice
            // i.
            for (const std::string_view slice : split_file_context(bytes, slice_size)) {
                infos.push_back(get_file_info(slice));
            }
            return infos;
        };
    std::vector<FileInfo> infos = co_await off_loop(std::move(file), std::move(digests));
    co_return infos;
}

Task<std::optional<Cloud123Response>> APICloud123::auto_header_response(Call call,
                                                                        Acceptance accept) {
    // Fetched once per call; only a 401 reply replaces it.
    std::string token = co_await get_token();
    CallPace pace = pace_of(call.name);
    // Taken once, before the loop, so every retry keeps the call's place ahead of calls that asked
    // later.
    const auto queued = CallPace::Clock::now();
    bool renewed = false;
    int limited = 0;
    // Renewal retries do not count and do not reset the count: limited, 401, limited, limited ends
    // with nullopt after four sends.
    while (limited < kAttempts) {
        const auto sent = co_await pace.turn(queued);
        Attempt attempt = co_await send_once(call, token);
        if (attempt.limited) {
            // sent lets the pace ignore a 429 from a call that went out before the rate last fell.
            pace.limited(sent);
            ++limited;
            co_await async_sleep(kLimitPause);
            continue;
        }
        Cloud123Response response = std::move(*attempt.response);
        // Only the first 401 renews the token; a second one is decided by the acceptance like any
        // other reply.
        if (response.code == kInvalidToken && !renewed) {
            // The token was revoked or replaced: one renewal and one more try of this call.
            renewed = true;
            token = co_await renew_token(token);
            continue;
        }
        bool accepted = false;
        // An Acceptance may change the response before it is returned, as upload_file's does by
        // setting reuse.
        if (accept) {
            accepted = co_await accept(response);
        } else {
            accepted = response.Check(label(call.name));
        }
        if (!accepted) {
            throw Cloud123Error(label(call.name) + " | refused: " + response.info());
        }
        co_return response;
    }
    co_return std::nullopt;
}

Task<std::optional<Cloud123Response>> APICloud123::upload_file(FileBytes file, std::string filename,
                                                               long long parent) {
    const long long parent_id = folder_or_upload_folder(parent);
    // The md5 of the whole file goes out as Etag, so it is computed before the create.
    const FileInfo info = co_await file_info_off_loop(file);
    Json body = {{"parentFileId", parent_id},
                 {"Etag", info.md5},
                 {"size", info.size},
                 {"filename", filename}};
    // The lambda holds its own copies of info and filename for the digest comparison after the
    // create's reply.
    Acceptance accept = [info, filename](Cloud123Response& response) {
        return accept_duplicate_name(response, info, filename);
    };
    std::optional<Cloud123Response> response = co_await post_call(
        "upload_file", "/upload/v1/file/create", std::move(body), std::move(accept));
    co_return response;
}

Task<std::optional<Cloud123Response>> APICloud123::get_slice_upload_url(Json preuploadID,
                                                                        long long slice_no) {
    Json body = {{"preuploadID", std::move(preuploadID)}, {"sliceNo", slice_no}};
    // Not a coroutine: it hands post_call's task straight back, with the body already moved into
    // it.
    return post_call("get_slice_upload_url", "/upload/v1/file/get_upload_url", std::move(body));
}

Task<std::optional<Cloud123Response>> APICloud123::check_upload_integrity(Json preuploadID) {
    Json body = {{"preuploadID", std::move(preuploadID)}};
    return post_call("check_upload_integrity", "/upload/v1/file/list_upload_parts",
                     std::move(body));
}

Task<std::optional<Cloud123Response>> APICloud123::upload_complete(Json preuploadID) {
    Json body = {{"preuploadID", std::move(preuploadID)}};
    return post_call("upload_complete", "/upload/v1/file/upload_complete", std::move(body));
}

Task<std::optional<Cloud123Response>> APICloud123::upload_async_result(Json preuploadID) {
    Json body = {{"preuploadID", std::move(preuploadID)}};
    return post_call("upload_async_result", "/upload/v1/file/upload_async_result", std::move(body));
}

Task<std::optional<Cloud123Response>> APICloud123::get_file_list(long long limit,
                                                                 long long last_file_id,
                                                                 long long parent) {
    // Query parameters travel as name-value pairs in HttpHeaders; send_once puts them into the URL
    // through url_with_params.
    HttpHeaders params = {{"parentFileId", std::to_string(folder_or_upload_folder(parent))},
                          {"Limit", std::to_string(limit)}};
    // Left out for 0, so 0 asks for the first page.
    if (last_file_id != 0) {
        params.emplace_back("LastFileId", std::to_string(last_file_id));
    }
    Call call{"get_file_list", "GET", "/api/v2/file/list", nullptr, std::move(params)};
    return auto_header_response(std::move(call));
}

Task<std::optional<Cloud123Response>> APICloud123::move_file_to_trash(
    std::vector<long long> file_ids) {
    Json body = {{"FileIds", file_ids}};
    // file_ids is copied into both the body and the acceptance, which names the ids in its log
    // lines.
    Acceptance accept = [file_ids](Cloud123Response& response) -> Task<bool> {
        co_return logged_removal(response, "move_file_to_trash", "删除成功", "删除失败", file_ids);
    };
    return post_call("move_file_to_trash", "/api/v1/file/trash", std::move(body),
                     std::move(accept));
}

Task<std::optional<Cloud123Response>> APICloud123::move_file_to_dest_dir(
    std::vector<long long> file_ids, long long dest_dir) {
    Json body = {{"FileIds", file_ids}, {"toParentFileId", dest_dir}};
    Acceptance accept = [file_ids](Cloud123Response& response) -> Task<bool> {
        // Accepted with code 1 left in the response, so the caller can tell this case apart with
        // is_already_in_folder.
        if (is_already_in_folder(response)) {
            logger()->info(label("move_file_to_dest_dir") +
                           " | 已在目标文件夹 | file_ids:" + ids_text(file_ids));
            co_return true;
        }
        co_return logged_removal(response, "move_file_to_dest_dir", "移动成功", "移动失败",
                                 file_ids);
    };
    return post_call("move_file_to_dest_dir", "/api/v1/file/move", std::move(body),
                     std::move(accept));
}

Task<std::optional<Cloud123Response>> APICloud123::recover_file(std::vector<long long> file_ids) {
    Json body = {{"fileIDs", std::move(file_ids)}};
    return post_call("recover_file", "/api/v1/file/recover", std::move(body));
}

std::string APICloud123::remote_url(const std::string& filename) {
    const std::string& prefix = Cloud123Config::instance().remote_path;
    // Example: prefix "pics" or "pics/" with "a.png" gives "pics/a.png"; an empty prefix gives
    // "a.png".
    if (prefix.empty() || prefix.back() == '/') {
        return prefix + filename;
    }
    return prefix + "/" + filename;
}
