/*
 * Wraps the cloud drive's JSON replies. Cloud123Response checks the envelope on construction and
 * hands out its data, and file_list turns data.fileList into Cloud123FileInfo entries, each
 * checked as it is built. Non-zero codes are logged through a logger created on first use.
 */
#include "model/response.h"

#include <stdexcept>

#include "log.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("response_cloud_123");
    return named;
}

}  // namespace

// Keeps the whole entry so that json() can return members the class does not copy; at throws when
// filename or etag is missing.
Cloud123FileInfo::Cloud123FileInfo(Json entry) : entry_(std::move(entry)) {
    if (!entry_.is_object()) {
        throw std::invalid_argument("a listing entry is not an object");
    }
    fileId = integer_at(entry_, "fileId");
    filename = entry_.at("filename").get<std::string>();
    etag = entry_.at("etag").get<std::string>();
}

bool Cloud123FileInfo::is_live_file() const {
    // A member that is absent, not an integer, or a string such as "0" counts as non-zero, so such
    // entries are never live.
    const auto is_zero = [this](const char* member) {
        const auto found = entry_.find(member);
        return found != entry_.end() && found->is_number_integer() && *found == 0;
    };
    return is_zero("type") && is_zero("trashed");
}

Cloud123Response::Cloud123Response(const Json& reply) {
    if (!reply.is_object() || !reply.contains("code") || !reply.contains("message") ||
        !reply.contains("data")) {
        throw std::invalid_argument("the reply is not an object with code, message and data");
    }
    if (!reply["code"].is_number_integer() || !reply["message"].is_string()) {
        throw std::invalid_argument("the reply's code is not an integer or its message no text");
    }
    code = reply["code"].get<long long>();
    message = reply["message"].get<std::string>();
    // data is copied whatever its JSON type; file_list throws through at when data is not an
    // object holding fileList.
    data = reply["data"];
}

std::vector<Cloud123FileInfo> Cloud123Response::file_list() const {
    const Json& list = data.at("fileList");
    if (!list.is_array()) {
        throw std::invalid_argument("the listing's fileList is not an array");
    }
    std::vector<Cloud123FileInfo> entries;
    // One malformed entry throws and discards the whole page.
    for (const Json& entry : list) {
        entries.emplace_back(entry);
    }
    return entries;
}

long long Cloud123Response::last_file_id() const {
    return integer_at(data, "lastFileId");
}

std::string Cloud123Response::info() const {
    return "code:" + std::to_string(code) + " message:" + message;
}

bool Cloud123Response::Check(const std::string& _from) const {
    if (code != 0) {
        logger()->error(_from + " | " + info());
        return false;
    }
    return true;
}

bool Cloud123Response::IsLimit() const {
    return code == 429;
}

bool Cloud123Response::is_reuse() const {
    if (reuse) {
        return true;
    }
    return data.is_object() && data.value("reuse", false);
}
