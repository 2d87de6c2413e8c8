/*
 * Turns the shared asynchronous session's results into replies for the API clients. Get and Send
 * hand an HttpExchange to GetAioSession().perform and then sort the result: accepted logs one
 * error line for a transport failure or an unaccepted status, and async_reply moves the parts into
 * an AsyncReply. A body that broke off after a success status is still handed back, with its error
 * kept so that AsyncReply::read raises when the caller reads it. Send also keeps replies whose
 * headers arrived with an unaccepted status, so callers can see the refusal.
 */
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

// Pictures are read from the connection in blocks of this size: fewer reads and callbacks.
constexpr long kPictureReceiveBlock = 64 * 1024;

// With any_success every status from 200 to 299 passes; without it only 200 does, so a 204 fails
// here.
bool is_success(long status, bool any_success) {
    return any_success ? status >= 200 && status < 300 : status == 200;
}

// True for a whole reply with an accepted status; otherwise writes the one error line of the
// failure.
bool accepted(const HttpResult& result, const std::string& url, const std::string& from,
              bool any_success = false) {
    if (result.failed()) {
        logger()->error("{} | url:{} e:{}", from, url, result.error);
        return false;
    }
    if (!is_success(result.status, any_success)) {
        logger()->error("{} | url:{} code:{} reason:{}", from, url, result.status, result.reason);
        return false;
    }
    return true;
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

// An empty body_error means the whole body arrived; otherwise the partial body_data is never
// handed out.
const std::string& AsyncReply::read() const {
    if (!body_error.empty())
        throw std::runtime_error("reply body broke off: " + body_error);
    return body_data;
}

Task<std::optional<AsyncReply>> CommonAsyncRequest::Get(std::string url, std::string _from,
                                                        std::shared_ptr<BodySink> body_sink) {
    HttpExchange request = exchange("GET", url, {}, std::nullopt);
    // The picture bound, the sink and the 64 KiB read blocks apply only to Get; Send keeps the
    // limits its caller set.
    request.max_body_bytes = kMaxPictureBytes;
    request.body_sink = std::move(body_sink);
    request.receive_block = kPictureReceiveBlock;
    HttpResult result = co_await GetAioSession().perform(std::move(request));
    // A body that breaks off after the final headers said 200 is the reader's failure; one that
    // goes over the bound, or that our side could not take, is a transport failure.
    const bool body_broke_off = result.failed() && result.headers_done && result.status == 200 &&
                                !result.body_too_long && !result.callback_failed;
    // A broken-off body skips the check, so nothing is logged here and the reply still goes back;
    // its body_error makes read() raise for the caller.
    if (!body_broke_off && !accepted(result, url, _from))
        co_return std::nullopt;
    co_return async_reply(std::move(result));
}

Task<AsyncPostReply> CommonAsyncRequest::Post(std::string url, std::string _from,
                                              HttpHeaders headers,
                                              std::optional<std::string> body) {
    HttpExchange request = exchange("POST", std::move(url), std::move(headers), std::move(body));
    AsyncPostReply outcome = co_await Send(std::move(request), std::move(_from));
    co_return outcome;
}

Task<AsyncPostReply> CommonAsyncRequest::Send(HttpExchange request, std::string _from,
                                              bool any_success) {
    // Copied before the request is moved into perform, because the error line needs the URL
    // afterwards.
    const std::string url = request.url;
    HttpResult result = co_await GetAioSession().perform(std::move(request));
    const bool success = is_success(result.status, any_success);
    // Headers that arrived with an unaccepted status count as refused; a failure before the
    // headers leaves both reply and refused empty.
    const bool refused = result.headers_done && !success;
    const bool body_broke_off = result.failed() && result.headers_done && success &&
                                !result.body_too_long && !result.callback_failed;
    AsyncPostReply outcome;
    if (body_broke_off || accepted(result, url, _from, any_success)) {
        outcome.reply = async_reply(std::move(result));
    } else if (refused) {
        outcome.refused = async_reply(std::move(result));
    }
    co_return outcome;
}
