// The access token of the open platform, cached in the plugin's configuration folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "api/cloud123.h"
#include "config/remote.h"
#include "config/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/iso_time.h"
#include "tools/string.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("api_remote");
    return named;
}

// The token lives in this file only; it is never held in memory between calls.
std::string token_path() {
    return path_join(SiyuanConfig::instance().config_path, APICloud123::token_file_name);
}

// The stored reply, or nothing when there is no readable JSON file.
std::optional<Json> stored_reply() {
    const std::string path = token_path();
    if (!std::filesystem::is_regular_file(path)) {
        return std::nullopt;
    }
    std::string text;
    try {
        text = read_file(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    Json reply = parse_json(text, false);
    if (reply.is_discarded()) {
        return std::nullopt;
    }
    return reply;
}

bool has_text(const Json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_string();
}

}  // namespace

std::optional<std::string> APICloud123::_check_token() {
    const std::optional<Json> reply = stored_reply();
    if (!reply || !reply->is_object() || !reply->contains("data")) {
        return std::nullopt;
    }
    const Json& data = (*reply)["data"];
    if (!has_text(data, "accessToken") || !has_text(data, "expiredAt")) {
        return std::nullopt;
    }
    const auto expired_at = parse_iso_datetime(data["expiredAt"].get<std::string>());
    if (!expired_at || *expired_at < std::chrono::system_clock::now() + std::chrono::hours(1)) {
        return std::nullopt;
    }
    return data["accessToken"].get<std::string>();
}

std::string APICloud123::get_token() {
    if (std::optional<std::string> token = _check_token()) {
        return *token;
    }
    const Cloud123Config& config = Cloud123Config::instance();
    const std::optional<Reply> reply = CommonRequest::Post(
        Cloud123Config::api_url() + "/api/v1/access_token", "APICloud123.get_token",
        Cloud123Config::default_header(), config.key_dump());
    if (!reply) {
        throw Cloud123Error("APICloud123.get_token | no reply");
    }
    const Json response = parse_json(reply->body, false);
    if (response.is_discarded()) {
        throw Cloud123Error("APICloud123.get_token | the reply is not JSON");
    }
    return _SaveToken(response);
}

std::string APICloud123::_SaveToken(const Json& response) {
    write_file_atomic(token_path(), dump_pretty(response), S_IRUSR | S_IWUSR);
    const Json data = response.is_object() ? response.value("data", Json()) : Json();
    if (!has_text(data, "accessToken")) {
        throw Cloud123Error("APICloud123._SaveToken | the token reply holds no accessToken");
    }
    const Json expired_at = data.value("expiredAt", Json());
    logger()->info("_SaveToken | 远程获取Token成功 | expiredAt:" +
                   (expired_at.is_string() ? expired_at.get<std::string>() : expired_at.dump()));
    return data["accessToken"].get<std::string>();
}
