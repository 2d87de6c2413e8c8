#pragma once
// Replies of the cloud drive's open platform.
#include <string>
#include <vector>

#include "tools/json.h"

// One entry of a folder listing: the members the service reads, and the entry as the platform
// sent it.
class Cloud123FileInfo {
  public:
    // Throws when `entry` is not a JSON object or lacks `fileId`, `filename` or `etag`.
    explicit Cloud123FileInfo(Json entry);

    long long fileId = 0;
    std::string filename;
    std::string etag;  // the content's MD5 in hexadecimal

    // A file (`type` 0) outside the recycle bin (`trashed` 0); folders and trashed entries, and
    // entries that do not say, are not.
    bool is_live_file() const;

    const Json& json() const { return entry_; }

  private:
    Json entry_;
};

// One parsed reply: {"code": ..., "message": ..., "data": ...}.
class Cloud123Response {
  public:
    // Throws when `reply` is not an object holding an integer `code`, a text `message` and
    // `data`.
    explicit Cloud123Response(const Json& reply);

    long long code = 0;
    std::string message;
    Json data;
    bool reuse = false;  // set by the duplicate-name rule of the create call

    std::vector<Cloud123FileInfo> file_list() const;
    long long last_file_id() const;  // -1 on the last page
    std::string info() const;        // "code:{code} message:{message}"
    // True for code 0; otherwise logs "{_from} | {info}" and gives false.
    bool Check(const std::string& _from = "Cloud123Response.Check") const;
    // True for code 429: the platform refused the call as too frequent.
    bool IsLimit() const;
    bool is_reuse() const;
};
