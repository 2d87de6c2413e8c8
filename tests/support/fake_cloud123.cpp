/*
 * Stands in for the cloud drive's open platform on a local HTTP server. Each request reaches
 * handle, which holds one mutex while answer builds the reply and then applies the configured
 * delay. answer tries queued scripted replies first, then the token check and the per-path rate
 * limit, and then routes to slice PUTs, public downloads, the listing, token issue or a table of
 * POST handlers. An upload runs through create, slice_url, a PUT per slice, parts, complete and,
 * for asynchronous completion, async_result; finished files become CloudEntry records that
 * listing, trash, move, recover and public links read.
 */
#include "support/fake_cloud123.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string_view>

#include "tools/file.h"

namespace stub {

namespace {

constexpr const char* kDuplicateName = "该目录下文件名重复无法创建";
constexpr const char* kAlreadyThere = "文件已在当前文件夹中，请选择其他文件夹";
constexpr const char* kDefaultExpiredAt = "2099-01-01T00:00:00+08:00";
constexpr const char* kInvalidToken = "access_token无效";
constexpr const char* kTooFrequent = "请求太频繁";

// The calls that need the access token.
const std::set<std::string>& token_paths() {
    // Calls on these paths need a valid bearer token; token issue, slice PUTs and public downloads
    // are left out and never answer 401.
    static const std::set<std::string> paths = {
        FakeCloud123::kCreate,   FakeCloud123::kSliceUrl,    FakeCloud123::kParts,
        FakeCloud123::kComplete, FakeCloud123::kAsyncResult, FakeCloud123::kList,
        FakeCloud123::kTrash,    FakeCloud123::kMove,        FakeCloud123::kRecover};
    return paths;
}

// Success wraps the handler's data with code 0; failure puts the platform code and message in the
// JSON body and sets data to null.
Response ok(const Json& data) {
    return json_response(cloud_reply(0, "ok", data));
}

Response failure(int code, const std::string& message) {
    return json_response(cloud_reply(code, message, nullptr));
}

// Splits on '&' and the first '='. For example, "a=1&b&a=2" gives a="2" and b="", because a later
// pair overwrites an earlier one. Values are not percent-decoded.
std::map<std::string, std::string> query_of(const std::string& query) {
    std::map<std::string, std::string> params;
    std::size_t at = 0;
    while (at < query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        params[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        at = end + 1;
    }
    return params;
}

}  // namespace

std::string cloud_reply(int code, const std::string& message, const Json& data) {
    // A process-wide counter, so every reply from any instance has a different trace id.
    static std::atomic<long> traces{0};
    const std::string trace = "stub-trace-" + std::to_string(++traces);
    return Json({{"code", code}, {"message", message}, {"data", data}, {"x-traceID", trace}})
        .dump();
}

Json CloudEntry::listing() const {
    return {{"fileId", fileId},
            {"filename", filename},
            {"type", type},
            {"size", size},
            {"etag", etag},
            {"status", status},
            {"parentFileId", parentFileId},
            {"category", category},
            {"trashed", trashed ? 1 : 0}};
}

// The server hands every request to handle, so all replies are built under mutex_.
FakeCloud123::FakeCloud123()
    : expired_at_(kDefaultExpiredAt),
      server_([this](const Request& request) { return handle(request); }) {}

std::string FakeCloud123::base_url() const {
    return server_.base_url();
}

std::string FakeCloud123::public_url() const {
    return server_.base_url() + "/public";
}

// The setters lock because handle reads the same fields under mutex_ while the server answers
// requests.
void FakeCloud123::set_expired_at(const std::string& expired_at) {
    std::lock_guard lock(mutex_);
    expired_at_ = expired_at;
}

// Each token issued takes the next expiry in this queue; once the queue is empty, expired_at_
// applies again.
void FakeCloud123::set_next_expiries(std::deque<std::string> expiries) {
    std::lock_guard lock(mutex_);
    next_expiries_ = std::move(expiries);
}

// The count runs down on each checked call to `path`. With nth 2, the first call passes; the
// second clears every valid token, so that call and later ones get 401 until a new token is
// issued.
void FakeCloud123::revoke_tokens_at(const std::string& path, int nth) {
    std::lock_guard lock(mutex_);
    revoke_at_[path] = nth;
}

// Applies only to replies that carry no delay of their own, such as scripted ones.
void FakeCloud123::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

// Allows `per_second` accepted calls on `path` in any one-second window; over_rate refuses the
// rest.
void FakeCloud123::limit_rate(const std::string& path, int per_second) {
    std::lock_guard lock(mutex_);
    rate_limits_[path] = per_second;
}

int FakeCloud123::rate_limited() const {
    std::lock_guard lock(mutex_);
    return rate_limited_;
}

// Counts every logged call to the token path, including those answered by a script or refusal.
int FakeCloud123::token_requests() const {
    return static_cast<int>(requests_to(kToken).size());
}

std::string FakeCloud123::last_token() const {
    std::lock_guard lock(mutex_);
    return last_token_;
}

void FakeCloud123::set_slice_size(long long slice_size) {
    std::lock_guard lock(mutex_);
    slice_size_ = slice_size;
}

void FakeCloud123::set_completion(Completion completion) {
    std::lock_guard lock(mutex_);
    completion_ = completion;
}

// Answered by parts, in place of the real list, for uploads smaller than the slice size. After
// reset this is null.
void FakeCloud123::set_small_file_parts(Json data) {
    std::lock_guard lock(mutex_);
    small_file_parts_ = std::move(data);
}

// The next `times` slice PUTs are answered with `status` and store nothing; the count is not tied
// to a slice number.
void FakeCloud123::fail_slice_puts(int times, int status) {
    std::lock_guard lock(mutex_);
    failing_puts_ = times;
    failing_put_status_ = status;
}

int FakeCloud123::max_open_uploads() const {
    std::lock_guard lock(mutex_);
    return max_open_uploads_;
}

int FakeCloud123::same_name_overlaps() const {
    std::lock_guard lock(mutex_);
    return same_name_overlaps_;
}

// Maximum overlap of the recorded PUT spans, checked at each span's start. For example, [0,100),
// [50,150) and [120,200) give 2. A PUT with no delay has an empty span and never counts.
int FakeCloud123::max_slice_puts_at_once() const {
    std::lock_guard lock(mutex_);
    int most = 0;
    for (const auto& spanned : put_spans_) {
        const auto start = spanned.first;
        const auto covering = std::count_if(
            put_spans_.begin(), put_spans_.end(),
            [start](const auto& span) { return span.first <= start && start < span.second; });
        most = std::max(most, static_cast<int>(covering));
    }
    return most;
}

void FakeCloud123::edit_parts(std::function<Json(Json parts)> edit) {
    std::lock_guard lock(mutex_);
    edit_parts_ = std::move(edit);
}

// Goes through store, so size and etag are computed from `content`; the new file id is returned.
long long FakeCloud123::add_file(const std::string& filename, const std::string& content,
                                 long long parent) {
    Upload upload;
    upload.parent = parent;
    upload.filename = filename;
    std::lock_guard lock(mutex_);
    return store(upload, content);
}

void FakeCloud123::add_entry(const CloudEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    // Keeps later ids above ids that tests chose themselves, so generated ids never collide with
    // them.
    next_id_ = std::max(next_id_, entry.fileId + 1);
}

std::vector<CloudEntry> FakeCloud123::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// Matches by name in any folder and returns the first entry that is not trashed.
std::optional<std::string> FakeCloud123::content_of(const std::string& filename) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.filename == filename && !entry.trashed) {
            return entry.content;
        }
    }
    return std::nullopt;
}

CloudEntry FakeCloud123::entry(long long id) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.fileId == id) {
            return entry;
        }
    }
    throw std::out_of_range("no entry " + std::to_string(id));
}

void FakeCloud123::trash_entry(long long id) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        // An unknown id changes nothing; the same loop as the trash call.
        entry.trashed |= entry.fileId == id;
    }
}

void FakeCloud123::remove_folder(long long id) {
    std::lock_guard lock(mutex_);
    // Only recover reads this set; entries whose folder is here stay in the bin.
    removed_folders_.insert(id);
}

// Queues `times` copies of the reply. answer serves them in order before any token or rate check.
void FakeCloud123::script(const std::string& path, Response reply, int times) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i) {
        scripts_[path].push_back(reply);
    }
}

void FakeCloud123::rate_limit(const std::string& path, int times) {
    script(path, failure(429, "too many requests"), times);
}

void FakeCloud123::refuse(const std::string& path, int code, const std::string& message,
                          int times) {
    script(path, failure(code, message), times);
}

// Read from the server's log, so this includes requests answered by scripts and refusals.
std::vector<Request> FakeCloud123::requests_to(const std::string& path) const {
    std::vector<Request> matching;
    for (auto& request : server_.requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

// Clears the configuration and recorded state under the lock, then clears the server log outside
// it. The token counter, the valid tokens and the id counter are not reset, so tokens stay valid
// and ids keep growing.
void FakeCloud123::reset() {
    {
        std::lock_guard lock(mutex_);
        expired_at_ = kDefaultExpiredAt;
        next_expiries_.clear();
        last_token_.clear();
        revoke_at_.clear();
        delay_ = std::chrono::milliseconds(0);
        rate_limits_.clear();
        accepted_.clear();
        rate_limited_ = 0;
        slice_size_ = kDefaultSliceSize;
        completion_ = Completion{};
        small_file_parts_ = nullptr;
        edit_parts_ = nullptr;
        failing_puts_ = 0;
        max_open_uploads_ = 0;
        same_name_overlaps_ = 0;
        put_spans_.clear();
        entries_.clear();
        removed_folders_.clear();
        uploads_.clear();
        scripts_.clear();
    }
    server_.clear_requests();
}

// Pops one reply per call; an empty queue falls through to normal handling. The caller must hold
// mutex_.
std::optional<Response> FakeCloud123::scripted(const std::string& path) {
    auto found = scripts_.find(path);
    if (found == scripts_.end() || found->second.empty()) {
        return std::nullopt;
    }
    Response reply = found->second.front();
    found->second.pop_front();
    return reply;
}

Response FakeCloud123::handle(const Request& request) {
    std::lock_guard lock(mutex_);
    Response reply = answer(request);
    // A reply that set its own delay keeps it; the global delay fills in only when it is zero.
    if (reply.delay.count() == 0) {
        reply.delay = delay_;
    }
    if (request.method == "PUT") {
        const auto now = std::chrono::steady_clock::now();
        // Records when each slice PUT would be in flight; max_slice_puts_at_once reads these
        // spans.
        put_spans_.emplace_back(now, now + reply.delay);
    }
    return reply;
}

// A call with a token that is not among the last ones handed out, or that was revoked.
std::optional<Response> FakeCloud123::refused_token(const Request& request) {
    // Paths outside token_paths return early, so they neither need a token nor run down a
    // revocation count.
    if (token_paths().count(request.path) == 0) {
        return std::nullopt;
    }
    const auto revoke = revoke_at_.find(request.path);
    if (revoke != revoke_at_.end() && --revoke->second == 0) {
        valid_tokens_.clear();
        revoke_at_.erase(revoke);
    }
    std::string token = request.header("authorization");
    // The "Bearer " prefix is optional; a bare token is compared as it is.
    if (token.starts_with("Bearer ")) {
        token = token.substr(7);
    }
    if (std::find(valid_tokens_.begin(), valid_tokens_.end(), token) != valid_tokens_.end()) {
        return std::nullopt;
    }
    return failure(401, kInvalidToken);
}

std::optional<Response> FakeCloud123::over_rate(const std::string& path) {
    const auto limit = rate_limits_.find(path);
    if (limit == rate_limits_.end()) {
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    auto& accepted = accepted_[path];
    // Slides the window: acceptances one second old or more are dropped first.
    while (!accepted.empty() && now - accepted.front() >= std::chrono::seconds(1)) {
        accepted.pop_front();
    }
    // A refused call is not recorded, so it does not lengthen the window for later calls.
    if (static_cast<int>(accepted.size()) >= limit->second) {
        ++rate_limited_;
        return failure(429, kTooFrequent);
    }
    accepted.push_back(now);
    return std::nullopt;
}

Response FakeCloud123::answer(const Request& request) {
    // Scripted replies come first, so they bypass the token, revocation and rate checks.
    if (auto reply = scripted(request.path)) {
        return *reply;
    }
    if (auto refusal = refused_token(request)) {
        return *refusal;
    }
    if (auto limited = over_rate(request.path)) {
        return *limited;
    }
    if (request.method == "PUT" && request.path.starts_with(kSlices)) {
        return put_slice(request);
    }
    if (request.method == "GET" && request.path.starts_with(kPublic)) {
        return serve_public(request);
    }
    // A missing or non-numeric parentFileId or Limit throws in list and is answered as a 400
    // failure.
    if (request.method == "GET" && request.path == kList) {
        try {
            return ok(list(request));
        } catch (const std::exception&) {
            return failure(400, "parentFileId and Limit are required numbers");
        }
    }
    if (request.method == "POST" && request.path == kToken) {
        return ok(issue_token());
    }
    using Handler = Json (FakeCloud123::*)(const Json&);
    static const std::map<std::string, Handler> posts = {
        {kCreate, &FakeCloud123::create},
        {kSliceUrl, &FakeCloud123::slice_url},
        {kParts, &FakeCloud123::parts},
        {kComplete, &FakeCloud123::complete},
        {kAsyncResult, &FakeCloud123::async_result},
        {kTrash, &FakeCloud123::trash},
        {kMove, &FakeCloud123::move},
        {kRecover, &FakeCloud123::recover}};
    const auto handler = posts.find(request.path);
    // A known path called with another method gets the same 404 as an unknown path.
    if (request.method != "POST" || handler == posts.end()) {
        return failure(404, "no such call");
    }
    // Parses without throwing, so malformed text fails the is_object test and gets the 400 failure
    // below.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return failure(400, "the body is not a JSON object");
    }
    // Handlers throw a ready Response for a platform refusal, and missing or mistyped members
    // raise Json::exception, which becomes a 400 failure.
    try {
        return ok((this->*(handler->second))(body));
    } catch (const Response& refusal) {
        return refusal;
    } catch (const Json::exception& e) {
        return failure(400, e.what());
    }
}

// Only the last kValidTokens tokens are accepted; issuing one more makes the oldest one invalid.
Json FakeCloud123::issue_token() {
    ++tokens_issued_;
    last_token_ = "at-" + std::to_string(tokens_issued_) + "-Zq7vK2pLm9";
    valid_tokens_.push_back(last_token_);
    if (valid_tokens_.size() > kValidTokens) {
        valid_tokens_.pop_front();
    }
    std::string expired_at = expired_at_;
    if (!next_expiries_.empty()) {
        expired_at = next_expiries_.front();
        next_expiries_.pop_front();
    }
    return {{"accessToken", last_token_}, {"expiredAt", expired_at}};
}

Json FakeCloud123::create(const Json& body) {
    Upload upload;
    upload.parent = body.at("parentFileId").get<long long>();
    upload.filename = body.at("filename").get<std::string>();
    upload.etag = body.at("Etag").get<std::string>();
    upload.size = body.at("size").get<long long>();
    // A live file with the same name in the same folder refuses the call; trashed files do not
    // count.
    if (stored(upload.filename, upload.parent) != nullptr) {
        throw failure(1, kDuplicateName);
    }
    // Instant upload: any live file with the same etag and size, in any folder, is copied into a
    // new entry at once, and no preupload id is returned.
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const CloudEntry& e) {
        return !e.trashed && e.etag == upload.etag && e.size == upload.size;
    });
    if (same != entries_.end()) {
        const long long id = store(upload, same->content);
        return {{"fileID", id}, {"reuse", true}, {"preuploadID", ""}, {"sliceSize", slice_size_}};
    }
    // Preupload ids and file ids draw on the same counter, so the two never share a number.
    const std::string preupload_id = "pre-" + std::to_string(next_id_++);
    upload.slice_size = slice_size_;
    // Open uploads have no file yet and were not abandoned; this one counts too, so the first
    // upload records a maximum of 1.
    int open = 0;
    for (const auto& [id, other] : uploads_) {
        if (other.file_id == 0 && !other.abandoned) {
            ++open;
            same_name_overlaps_ += other.filename == upload.filename;
        }
    }
    max_open_uploads_ = std::max(max_open_uploads_, open + 1);
    uploads_[preupload_id] = upload;
    return {
        {"fileID", 0}, {"reuse", false}, {"preuploadID", preupload_id}, {"sliceSize", slice_size_}};
}

// Both an unknown and a missing preuploadID fail: the first is answered as a refusal, the second
// throws Json::exception.
FakeCloud123::Upload* FakeCloud123::upload_of(const Json& body) {
    const auto found = uploads_.find(body.at("preuploadID").get<std::string>());
    if (found == uploads_.end()) {
        throw failure(1, "preuploadID not found");
    }
    return &found->second;
}

Json FakeCloud123::slice_url(const Json& body) {
    // Called only to check that the upload exists.
    upload_of(body);
    const std::string address = server_.base_url() + kSlices +
                                body.at("preuploadID").get<std::string>() + "/" +
                                std::to_string(body.at("sliceNo").get<long long>());
    return {{"presignedURL", address}};
}

// The path is kSlices, then the preupload id, a slash and the slice number; the id is everything
// before the last slash.
Response FakeCloud123::put_slice(const Request& request) {
    const std::string rest = request.path.substr(std::string_view(kSlices).size());
    const std::size_t slash = rest.rfind('/');
    Response reply;
    if (slash == std::string::npos || uploads_.count(rest.substr(0, slash)) == 0) {
        reply.status = 404;
        return reply;
    }
    if (failing_puts_ > 0) {
        --failing_puts_;
        reply.status = failing_put_status_;
        return reply;
    }
    Upload& upload = uploads_[rest.substr(0, slash)];
    const long long number = std::stoll(rest.substr(slash + 1));
    // A slice sent again replaces its bytes but keeps its first place in the arrival order.
    if (upload.slices.count(number) == 0) {
        upload.arrival.push_back(number);
    }
    upload.slices[number] = request.body;
    return reply;
}

Json FakeCloud123::parts(const Json& body) {
    const Upload* upload = upload_of(body);
    // A file smaller than one slice gets the configured small-file answer instead of a list of its
    // parts.
    if (upload->size < upload->slice_size) {
        return small_file_parts_;
    }
    Json listed = Json::array();
    for (const long long number : upload->arrival) {
        const FileInfo info = get_file_info(upload->slices.at(number));
        // partNumber is sent as a string; parts are listed in arrival order, and edit_parts_ may
        // then change the list.
        listed.push_back(
            {{"partNumber", std::to_string(number)}, {"size", info.size}, {"etag", info.md5}});
    }
    return {{"parts", edit_parts_ ? edit_parts_(listed) : listed}};
}

Json FakeCloud123::complete(const Json& body) {
    Upload* upload = upload_of(body);
    const FileInfo info = get_file_info(joined(*upload));
    // The joined slices must match the size and etag announced in create. On a mismatch the upload
    // is marked abandoned, so it no longer counts as open.
    if (info.md5 != upload->etag || info.size != upload->size) {
        upload->abandoned = true;
        throw failure(1, "the parts do not make up the announced file");
    }
    // Without immediate completion the reply has file id 0, and the client must poll async_result.
    const long long id = completion_.completed ? finish(*upload) : 0;
    return {{"async", completion_.async}, {"completed", completion_.completed}, {"fileID", id}};
}

Json FakeCloud123::async_result(const Json& body) {
    Upload* upload = upload_of(body);
    ++upload->polls;
    // With completed_at_poll 3, polls 1 and 2 answer false and poll 3 answers with the file id. A
    // value of 0 never completes.
    if (completion_.completed_at_poll == 0 || upload->polls < completion_.completed_at_poll) {
        return {{"completed", false}, {"fileID", 0}};
    }
    return {{"completed", true}, {"fileID", finish(*upload)}};
}

// Pages by fileId order within entries_. With Limit 2 and children 5, 6 and 7, a first call lists
// 5 and 6 and returns lastFileId 6; LastFileId 6 then lists 7 and returns -1, which means there is
// no further page.
Json FakeCloud123::list(const Request& request) const {
    const auto params = query_of(request.query);
    const long long parent = std::stoll(params.at("parentFileId"));
    const std::size_t limit = std::stoul(params.at("Limit"));
    const long long after = params.count("LastFileId") ? std::stoll(params.at("LastFileId")) : 0;
    Json page = Json::array();
    long long last = -1;
    for (const auto& entry : entries_) {
        // As on the platform, entries in the recycle bin are listed too, marked `trashed` 1.
        if (entry.parentFileId != parent || entry.fileId <= after) {
            continue;
        }
        if (page.size() == limit) {
            last = page.back().at("fileId").get<long long>();
            break;
        }
        page.push_back(entry.listing());
    }
    return {{"lastFileId", last}, {"fileList", page}};
}

Json FakeCloud123::trash(const Json& body) {
    // Ids that match no entry are ignored, and the reply's data is null.
    for (const long long id : body.at("FileIds").get<std::vector<long long>>()) {
        for (auto& entry : entries_) {
            entry.trashed |= entry.fileId == id;
        }
    }
    return nullptr;
}

// As the platform: an id that already lies in the target folder refuses the whole call.
Json FakeCloud123::move(const Json& body) {
    const auto ids = body.at("FileIds").get<std::vector<long long>>();
    const long long to = body.at("toParentFileId").get<long long>();
    const auto named = [&ids](const CloudEntry& e) {
        return std::find(ids.begin(), ids.end(), e.fileId) != ids.end();
    };
    // The check runs before any change, so a refused move leaves every file where it was.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const CloudEntry& e) { return named(e) && e.parentFileId == to; })) {
        throw failure(1, kAlreadyThere);
    }
    for (auto& entry : entries_) {
        if (named(entry)) {
            entry.parentFileId = to;
        }
    }
    return nullptr;
}

// Trashed files go back where they were, unless their folder is gone.
Json FakeCloud123::recover(const Json& body) {
    Json abnormal = Json::array();
    for (const long long id : body.at("fileIDs").get<std::vector<long long>>()) {
        for (auto& entry : entries_) {
            // Ids that are unknown or not in the bin are skipped silently and are not reported as
            // abnormal.
            if (entry.fileId != id || !entry.trashed) {
                continue;
            }
            if (removed_folders_.count(entry.parentFileId) > 0) {
                abnormal.push_back(id);
            } else {
                entry.trashed = false;
            }
        }
    }
    return {{"abnormalFileIDs", abnormal}};
}

Response FakeCloud123::serve_public(const Request& request) const {
    // Looks up by filename alone, in any folder; the first live entry is served, and trashed
    // entries give 404.
    const std::string name = request.path.substr(std::string_view(kPublic).size());
    for (const auto& entry : entries_) {
        if (entry.filename == name && !entry.trashed) {
            Response reply;
            reply.headers = {{"Content-Type", "application/octet-stream"}};
            reply.body = entry.content;
            return reply;
        }
    }
    Response missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
}

// Returns a pointer into entries_; it is valid only until the vector grows and only while mutex_
// is held.
const CloudEntry* FakeCloud123::stored(const std::string& filename, long long parent) const {
    for (const auto& entry : entries_) {
        if (!entry.trashed && entry.filename == filename && entry.parentFileId == parent) {
            return &entry;
        }
    }
    return nullptr;
}

// Size and etag are computed from the stored content, not copied from the upload's announced
// values.
long long FakeCloud123::store(const Upload& upload, std::string content) {
    CloudEntry entry;
    entry.fileId = next_id_++;
    entry.filename = upload.filename;
    const FileInfo info = get_file_info(content);
    entry.size = info.size;
    entry.etag = info.md5;
    entry.parentFileId = upload.parent;
    entry.content = std::move(content);
    entries_.push_back(std::move(entry));
    return entries_.back().fileId;
}

// Concatenates the stored slices in the container's iteration order.
std::string FakeCloud123::joined(const Upload& upload) {
    std::string content;
    for (const auto& [number, slice] : upload.slices) {
        content += slice;
    }
    return content;
}

long long FakeCloud123::finish(Upload& upload) {
    // Stores the file only once; a later complete or poll returns the same file id.
    if (upload.file_id == 0) {
        upload.file_id = store(upload, joined(upload));
    }
    return upload.file_id;
}

}  // namespace stub
