#pragma once
// Client of the cloud drive's open platform. Every call is blocking; all but the token request
// go through auto_header_response, which adds the token headers, retries rate-limited replies
// and decides whether the reply is accepted (a refusal raises Cloud123Error).
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/base.h"
#include "model/response.h"
#include "tools/base.h"
#include "tools/json.h"
#include "tools/net.h"

// The refusals the client recognises (together with code 1).
struct APIErrorMessage {
    static constexpr const char* 文件重复 = "该目录下文件名重复无法创建";
    static constexpr const char* 文件移动_已在当前文件夹 = "文件已在当前文件夹中，请选择其他文件夹";
};

// A reply that is missing, unreadable or refused.
class Cloud123Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class APICloud123 : public SingletonMeta<APICloud123> {
  public:
    static constexpr const char* token_file_name = "token.json";

    // The cached token while it is valid for at least one more hour, else a new one.
    static std::string get_token();
    static std::optional<std::string> _check_token();
    // Stores the token reply and gives its token.
    static std::string _SaveToken(const Json& response);

    // One request of a wrapped operation, sent with the headers it is handed.
    using Send = std::function<std::optional<Reply>(const HttpHeaders& headers)>;
    // An operation's own decision on a reply; the standard check when there is none.
    using Acceptance = std::function<bool(Cloud123Response& response)>;
    // The accepted reply, or nothing after three rate-limited replies in a row.
    static std::optional<Cloud123Response> auto_header_response(const std::string& name,
                                                                const Send& send,
                                                                const Acceptance& accept = {});

    // `parent` 0 means the configured upload folder.
    static std::optional<Cloud123Response> upload_file(const std::string& file,
                                                       const std::string& filename,
                                                       long long parent = 0);
    static std::optional<Cloud123Response> get_slice_upload_url(const Json& preuploadID,
                                                                long long slice_no);
    static std::optional<Cloud123Response> check_upload_integrity(const Json& preuploadID);
    static std::optional<Cloud123Response> upload_complete(const Json& preuploadID);
    static std::optional<Cloud123Response> upload_async_result(const Json& preuploadID);
    // `last_file_id` 0 asks for the first page; `parent` 0 means the configured upload folder.
    static std::optional<Cloud123Response> get_file_list(long long limit = 100,
                                                         long long last_file_id = 0,
                                                         long long parent = 0);
    static std::optional<Cloud123Response> move_file_to_trash(
        const std::vector<long long>& file_ids);
    static std::optional<Cloud123Response> move_file_to_dest_dir(
        const std::vector<long long>& file_ids, long long dest_dir);

    // The public address of `filename` in the upload folder: the configured `remote_path` and
    // the name with one "/" between them (none added after an empty or "/"-ended prefix).
    static std::string remote_url(const std::string& filename);
};
