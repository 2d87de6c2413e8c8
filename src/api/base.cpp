#include "api/base.h"

#include <stdexcept>

#include "log.h"
#include "pools.h"
#include "tools/picture_source.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("api_base");
    return named;
}

// True for a whole reply with status 200; otherwise writes the one error line of the failure.
bool accepted(const HttpResult& result, const std::string& url, const std::string& from) {
    if (result.failed()) {
        logger()->error("{} | url:{} e:{}", from, url, result.error);
        return false;
    }
    if (result.status != 200) {
        logger()->error("{} | url:{} code:{} reason:{}", from, url, result.status, result.reason);
        return false;
    }
    return true;
}

// `url` is the address as the caller gave it, for the error line.
std::optional<Reply> blocking(const HttpExchange& request, const std::string& url,
                              const std::string& from) {
    HttpResult result = http_blocking(request);
    if (!accepted(result, url, from))
        return std::nullopt;
    return Reply{result.status, std::move(result.reason), std::move(result.headers),
                 std::move(result.body)};
}

HttpExchange exchange(std::string method, std::string url, HttpHeaders headers,
                      std::optional<std::string> body) {
    HttpExchange request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

AsyncReply async_reply(HttpResult result) {
    return AsyncReply{result.status, std::move(result.reason), std::move(result.headers),
                      std::move(result.body), std::move(result.error)};
}

}  // namespace

Json Reply::json() const {
    return parse_json(body);
}

const std::string& AsyncReply::read() const {
    if (!body_error.empty())
        throw std::runtime_error("reply body broke off: " + body_error);
    return body_data;
}

std::optional<Reply> CommonRequest::Get(const std::string& url, const std::string& _from,
                                        const HttpHeaders& params, const HttpHeaders& headers) {
    return blocking(exchange("GET", url_with_params(url, params), headers, std::nullopt), url,
                    _from);
}

std::optional<Reply> CommonRequest::Post(const std::string& url, const std::string& _from,
                                         const HttpHeaders& headers,
                                         std::optional<std::string> body) {
    return blocking(exchange("POST", url, headers, std::move(body)), url, _from);
}

std::optional<Reply> CommonRequest::Put(const std::string& url, const std::string& _from,
                                        const HttpHeaders& headers,
                                        std::optional<std::string> body) {
    return blocking(exchange("PUT", url, headers, std::move(body)), url, _from);
}

Task<std::optional<AsyncReply>> CommonAsyncRequest::Get(std::string url, std::string _from) {
    HttpExchange request = exchange("GET", url, {}, std::nullopt);
    request.max_body_bytes = kMaxPictureBytes;
    HttpResult result = co_await GetAioSession().perform(std::move(request));
    // A body that breaks off after the final headers said 200 is the reader's failure; one that
    // goes over the bound, or that our side could not take, is a transport failure.
    const bool body_broke_off = result.failed() && result.headers_done && result.status == 200 &&
                                !result.body_too_long && !result.callback_failed;
    if (!body_broke_off && !accepted(result, url, _from))
        co_return std::nullopt;
    co_return AsyncReply{result.status, std::move(result.reason), std::move(result.headers),
                         std::move(result.body), std::move(result.error)};
}

Task<AsyncPostReply> CommonAsyncRequest::Post(std::string url, std::string _from,
                                              HttpHeaders headers,
                                              std::optional<std::string> body) {
    HttpExchange request = exchange("POST", url, std::move(headers), std::move(body));
    HttpResult result = co_await GetAioSession().perform(std::move(request));
    const bool refused = result.headers_done && result.status != 200;
    const bool body_broke_off =
        result.failed() && result.headers_done && result.status == 200 && !result.callback_failed;
    AsyncPostReply outcome;
    if (body_broke_off || accepted(result, url, _from)) {
        outcome.reply = async_reply(std::move(result));
    } else if (refused) {
        outcome.refused = async_reply(std::move(result));
    }
    co_return outcome;
}
