#pragma once
// Stand-in of the cloud drive's open platform: access tokens, the sliced upload (create, slice
// addresses, slice PUTs, part listing, completion and its asynchronous result), folder listing
// (trashed entries included), trash, move (refused when an id already lies in the target folder),
// recover from the trash, and a public address that serves stored files by name. It answers as the
// platform does where that is inconvenient: only the last three tokens handed out are valid
// (code 401 otherwise), a call beyond its rate limit answers code 429, the part listing of a file
// smaller than one slice is empty, and part numbers are texts listed in the order the slices
// arrived. Every request is recorded, and any path can be scripted to answer differently for its
// next calls. Handlers run on the stub server's thread; every public call is safe from the test
// thread.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/stub_server.h"
#include "tools/json.h"

namespace stub {

// One stored entry of the drive, with the members a folder listing reports and its bytes.
struct CloudEntry {
    long long fileId = 0;
    std::string filename;
    int type = 0;  // 0: file, 1: folder
    long long size = 0;
    std::string etag;
    int status = 0;
    long long parentFileId = 0;
    int category = 0;
    bool trashed = false;
    std::string content;

    // The listing entry: the eight members above, in that order, then `trashed` as 0 or 1.
    Json listing() const;
};

// How upload_complete answers, and whether the upload_async_result polls ever see it done.
struct Completion {
    bool async = false;
    bool completed = true;
    int completed_at_poll = 0;  // 0: never
};

class FakeCloud123 {
  public:
    static constexpr const char* kToken = "/api/v1/access_token";
    static constexpr const char* kCreate = "/upload/v1/file/create";
    static constexpr const char* kSliceUrl = "/upload/v1/file/get_upload_url";
    static constexpr const char* kParts = "/upload/v1/file/list_upload_parts";
    static constexpr const char* kComplete = "/upload/v1/file/upload_complete";
    static constexpr const char* kAsyncResult = "/upload/v1/file/upload_async_result";
    static constexpr const char* kList = "/api/v2/file/list";
    static constexpr const char* kTrash = "/api/v1/file/trash";
    static constexpr const char* kMove = "/api/v1/file/move";
    static constexpr const char* kRecover = "/api/v1/file/recover";
    static constexpr const char* kSlices = "/slices/";  // PUT /slices/<preuploadID>/<sliceNo>
    static constexpr const char* kPublic = "/public/";  // GET /public/<filename>
    static constexpr long long kDefaultSliceSize = 16;
    static constexpr int kValidTokens = 3;  // the last ones handed out

    FakeCloud123();

    std::string base_url() const;
    std::string public_url() const;  // serves every stored file under "/" and its name

    // ---- Tokens ----
    void set_expired_at(const std::string& expired_at);  // of the tokens handed out from now on
    // The expiries of the next tokens handed out, one each, before set_expired_at's applies.
    void set_next_expiries(std::deque<std::string> expiries);
    int token_requests() const;      // every request to the token path, also scripted ones
    std::string last_token() const;  // empty before the first token request
    // Every token handed out so far becomes invalid once the `nth` call to `path` arrives
    // (counted from 1, from now on); that call is answered code 401 already.
    void revoke_tokens_at(const std::string& path, int nth);

    // ---- Pace ----
    // Every answer waits this long (a scripted answer with a delay of its own keeps it).
    void set_delay(std::chrono::milliseconds delay);
    // More than `per_second` accepted calls to `path` within one second answer code 429.
    void limit_rate(const std::string& path, int per_second);
    int rate_limited() const;  // calls answered 429 by a rate limit

    // ---- Uploads ----
    void set_slice_size(long long slice_size);
    void set_completion(Completion completion);
    // What the part listing of a file smaller than one slice answers as its `data`: null by
    // default, or e.g. {"parts": []}.
    void set_small_file_parts(Json data);
    // Rewrites every part listing before it goes out (to lie about a part, or to reorder).
    void edit_parts(std::function<Json(Json parts)> edit);
    // The next `times` slice PUTs are answered `status` and store nothing.
    void fail_slice_puts(int times, int status = 500);
    // Uploads created and not yet stored, at most at one time, and how often a create came for
    // a name that such an upload already had.
    int max_open_uploads() const;
    int same_name_overlaps() const;
    // Slice PUTs being answered at one time, at most.
    int max_slice_puts_at_once() const;

    // ---- Stored files ----
    long long add_file(const std::string& filename, const std::string& content, long long parent);
    // Stores the entry as given (its own id and etag, listed after the entries stored before);
    // later ids handed out stay above it.
    void add_entry(const CloudEntry& entry);
    std::vector<CloudEntry> entries() const;
    // The bytes of the stored, untrashed file of that name.
    std::optional<std::string> content_of(const std::string& filename) const;
    // The entry of that id; throws when there is none.
    CloudEntry entry(long long id) const;
    // As the user in the drive's own client: the entry goes to the trash.
    void trash_entry(long long id);
    // As the user deleting folder `id` for good: its trashed files cannot be recovered into it.
    void remove_folder(long long id);

    // ---- Scripting: the next `times` calls to `path` get these answers instead ----
    void script(const std::string& path, Response reply, int times = 1);
    void rate_limit(const std::string& path, int times);  // code 429
    void refuse(const std::string& path, int code, const std::string& message, int times = 1);

    std::vector<Request> requests() const { return server_.requests(); }
    std::vector<Request> requests_to(const std::string& path) const;
    // Back to an empty drive with the default settings, no scripts and no history; the tokens
    // handed out stay valid.
    void reset();

  private:
    struct Upload {
        long long parent = 0;
        std::string filename;
        std::string etag;
        long long size = 0;
        long long slice_size = 0;
        std::map<long long, std::string> slices;
        std::vector<long long> arrival;  // slice numbers in the order they first arrived
        int polls = 0;
        long long file_id = 0;   // once stored
        bool abandoned = false;  // its completion was refused
    };

    Response handle(const Request& request);
    Response answer(const Request& request);
    std::optional<Response> scripted(const std::string& path);
    std::optional<Response> refused_token(const Request& request);
    std::optional<Response> over_rate(const std::string& path);
    Json issue_token();
    Json create(const Json& body);
    Json slice_url(const Json& body);
    Response put_slice(const Request& request);
    Json parts(const Json& body);
    Json complete(const Json& body);
    Json async_result(const Json& body);
    Json list(const Request& request) const;
    Json trash(const Json& body);
    Json move(const Json& body);
    Json recover(const Json& body);
    Response serve_public(const Request& request) const;

    Upload* upload_of(const Json& body);
    const CloudEntry* stored(const std::string& filename, long long parent) const;
    long long store(const Upload& upload, std::string content);
    static std::string joined(const Upload& upload);  // the slices in order
    long long finish(Upload& upload);                 // stores the file once; its id

    mutable std::mutex mutex_;
    std::string expired_at_;
    std::deque<std::string> next_expiries_;
    int tokens_issued_ = 0;
    std::string last_token_;
    std::deque<std::string> valid_tokens_;
    std::map<std::string, int> revoke_at_;  // path -> calls still to come before the revocation
    std::chrono::milliseconds delay_{0};
    std::map<std::string, int> rate_limits_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> accepted_;
    int rate_limited_ = 0;
    long long slice_size_ = kDefaultSliceSize;
    Completion completion_;
    Json small_file_parts_;
    std::function<Json(Json)> edit_parts_;
    int failing_puts_ = 0;
    int failing_put_status_ = 500;
    int max_open_uploads_ = 0;
    int same_name_overlaps_ = 0;
    // When each slice PUT arrived and when its answer was due.
    std::vector<
        std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
        put_spans_;
    std::vector<CloudEntry> entries_;
    std::set<long long> removed_folders_;
    std::map<std::string, Upload> uploads_;
    long long next_id_ = 1000;
    std::map<std::string, std::deque<Response>> scripts_;
    StubServer server_;  // last: its thread calls handle() until it is destroyed
};

// The reply body of the platform: {"code": code, "message": message, "data": data,
// "x-traceID": ...}.
std::string cloud_reply(int code, const std::string& message, const Json& data);

}  // namespace stub
