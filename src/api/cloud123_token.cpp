// The access token of the open platform, cached in the plugin's configuration folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "api/cloud123.h"
#include "config/remote.h"
#include "config/siyuan.h"
#include "log.h"
#include "tools/async_gate.h"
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
std::optional<Json> stored_reply(const std::string& path) {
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

// The stored token while at least one more hour of validity remains.
std::optional<std::string> usable_token(const std::string& path) {
    const std::optional<Json> reply = stored_reply(path);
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

// One token request at a time: the platform keeps only the last few tokens of a client valid,
// so concurrent requests would revoke each other's.
AsyncGate& token_flight() {
    static AsyncGate gate(1);
    return gate;
}

Task<std::string> request_token() {
    HttpExchange request =
        platform_exchange("POST", Cloud123Config::api_url() + "/api/v1/access_token", 0);
    request.headers = Cloud123Config::default_header();
    request.body = Cloud123Config::instance().key_dump();
    const AsyncPostReply outcome =
        co_await CommonAsyncRequest::Send(std::move(request), "APICloud123.get_token");
    if (!outcome.reply || !outcome.reply->body_error.empty()) {
        throw Cloud123Error("APICloud123.get_token | no reply");
    }
    Json response = parse_json(outcome.reply->body_data, false);
    if (response.is_discarded()) {
        throw Cloud123Error("APICloud123.get_token | the reply is not JSON");
    }
    std::string token = co_await APICloud123::_SaveToken(std::move(response));
    co_return token;
}

}  // namespace

Task<std::optional<std::string>> APICloud123::_check_token() {
    auto token = std::make_shared<std::optional<std::string>>();
    std::function<void()> read = [token, path = token_path()] { *token = usable_token(path); };
    co_await run_off_loop(std::move(read));
    co_return std::move(*token);
}

Task<std::string> APICloud123::get_token() {
    std::optional<std::string> token = co_await _check_token();
    if (token) {
        co_return *token;
    }
    const AsyncGate::Pass pass = co_await token_flight().enter();
    // The call that held the gate before may have stored a new token meanwhile.
    token = co_await _check_token();
    if (token) {
        co_return *token;
    }
    std::string fresh = co_await request_token();
    co_return fresh;
}

Task<std::string> APICloud123::renew_token(std::string refused) {
    const AsyncGate::Pass pass = co_await token_flight().enter();
    std::optional<std::string> token = co_await _check_token();
    if (token && *token != refused) {
        co_return *token;
    }
    std::string fresh = co_await request_token();
    co_return fresh;
}

Task<std::string> APICloud123::_SaveToken(Json response) {
    co_await async_write_file_atomic(token_path(), dump_pretty(response), S_IRUSR | S_IWUSR);
    const Json data = response.is_object() ? response.value("data", Json()) : Json();
    if (!has_text(data, "accessToken")) {
        throw Cloud123Error("APICloud123._SaveToken | the token reply holds no accessToken");
    }
    const Json expired_at = data.value("expiredAt", Json());
    logger()->info("_SaveToken | 远程获取Token成功 | expiredAt:" +
                   (expired_at.is_string() ? expired_at.get<std::string>() : expired_at.dump()));
    co_return data["accessToken"].get<std::string>();
}
