#pragma once
// Client of the cloud drive's open platform, on the shared asynchronous client. All calls but
// the token request go through auto_header_response, which adds the token headers, keeps each
// call to its pace, retries rate-limited replies and decides whether the reply is accepted (a
// refusal raises Cloud123Error).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/base.h"
#include "model/response.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/file.h"
#include "tools/json.h"
#include "tools/net.h"

// The refusals the client recognises (together with code 1).
struct APIErrorMessage {
    static constexpr const char* 文件重复 = "该目录下文件名重复无法创建";
    // How the refusal of a move into the folder the files already lie in begins: the platform
    // has answered it alone and followed by "，请选择其他文件夹".
    static constexpr const char* 文件移动_已在当前文件夹 = "文件已在当前文件夹中";
};

// A move refused because the files already lie in the target folder.
bool is_already_in_folder(const Cloud123Response& response);

// A reply that is missing, unreadable or refused.
class Cloud123Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A picture's bytes, shared with whoever holds the picture.
using FileBytes = std::shared_ptr<const std::string>;

// Digest and size of `file`, and of each of its slices of `slice_size` bytes, computed on the
// file threads.
Task<FileInfo> file_info_off_loop(FileBytes file);
Task<std::vector<FileInfo>> slice_infos_off_loop(FileBytes file, std::size_t slice_size);

// Bound of an API reply's body.
inline constexpr std::size_t kMaxApiReplyBytes = std::size_t{1} << 20;

// An exchange with the platform's limits: the whole exchange within 60 s and 1 s more per 64 KiB
// sent or expected (`bytes`), and a reply body of at most `max_reply_bytes`.
HttpExchange platform_exchange(std::string method, std::string url, std::size_t bytes,
                               std::size_t max_reply_bytes = kMaxApiReplyBytes);

class APICloud123 : public SingletonMeta<APICloud123> {
  public:
    static constexpr const char* token_file_name = "token.json";

    // The cached token while it is valid for at least one more hour, else a new one. One token
    // request at a time: calls that find no usable token wait for it and its file.
    static Task<std::string> get_token();
    // A usable token other than `refused`, which the platform refused: the one another call
    // renewed meanwhile, else a new one.
    static Task<std::string> renew_token(std::string refused);
    static Task<std::optional<std::string>> _check_token();
    // Stores the token reply and gives its token.
    static Task<std::string> _SaveToken(Json response);

    // One request of a wrapped operation.
    struct Call {
        std::string name;  // the operation's name
        std::string method = "POST";
        std::string path;
        Json body;           // of a POST
        HttpHeaders params;  // of a GET
    };
    // An operation's own decision on a reply; the standard check when there is none.
    using Acceptance = std::function<Task<bool>(Cloud123Response& response)>;
    // The accepted reply, or nothing after three rate-limited replies in a row.
    static Task<std::optional<Cloud123Response>> auto_header_response(Call call,
                                                                      Acceptance accept = {});

    // `parent` 0 means the configured upload folder.
    static Task<std::optional<Cloud123Response>> upload_file(FileBytes file, std::string filename,
                                                             long long parent = 0);
    static Task<std::optional<Cloud123Response>> get_slice_upload_url(Json preuploadID,
                                                                      long long slice_no);
    static Task<std::optional<Cloud123Response>> check_upload_integrity(Json preuploadID);
    static Task<std::optional<Cloud123Response>> upload_complete(Json preuploadID);
    static Task<std::optional<Cloud123Response>> upload_async_result(Json preuploadID);
    // `last_file_id` 0 asks for the first page; `parent` 0 means the configured upload folder.
    static Task<std::optional<Cloud123Response>> get_file_list(long long limit = 100,
                                                               long long last_file_id = 0,
                                                               long long parent = 0);
    static Task<std::optional<Cloud123Response>> move_file_to_trash(
        std::vector<long long> file_ids);
    // A move refused as "already in the folder" is accepted: the files are where they were
    // meant to go (is_already_in_folder tells the caller).
    static Task<std::optional<Cloud123Response>> move_file_to_dest_dir(
        std::vector<long long> file_ids, long long dest_dir);
    // Puts files of the recycle bin back where they were; `data`.`abnormalFileIDs` names those
    // whose folder is gone.
    static Task<std::optional<Cloud123Response>> recover_file(std::vector<long long> file_ids);

    // The public address of `filename` in the upload folder: the configured `remote_path` and
    // the name with one "/" between them (none added after an empty or "/"-ended prefix).
    static std::string remote_url(const std::string& filename);
};

// The reply of a call made after the create, where staying rate limited ends the upload.
Cloud123Response answered(std::optional<Cloud123Response> response, const char* call);
