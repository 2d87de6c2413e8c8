/*
 * Sends kernel API requests as JSON POSTs on the shared session and turns a failed exchange or a
 * 401 into an exception; for calls that older kernels lack, a 404 becomes nothing. Writes go
 * through one path that stamps a steady-clock time before and after each exchange, and last_write
 * reads that shared time. The refusal checks read a write's reply and give its code and message
 * when the parts a done write carries are missing. paging runs one count statement, then one page
 * statement at a time, awaiting the handler on each page before it queries the next.
 */
#include "api/siyuan.h"

#include <chrono>
#include <stdexcept>

#include "config/siyuan.h"
#include "log.h"
#include "pools.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("api_siyuan");
    return named;
}

// A kernel call: JSON body, the configured Authorization header, the reply parsed as JSON.
HttpExchange kernel_call(const std::string& path, const Json& body) {
    HttpExchange request;
    request.method = "POST";
    request.url = SiyuanConfig::server_point() + path;
    request.headers = SiyuanConfig::instance().header;
    // Appended after the configured headers have been copied in, so the configured list is never
    // changed.
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = dump_line_ascii(body);
    return request;
}

// The result of an exchange that reached the kernel and was let in. A 401 means the kernel
// refused the token (a wrong one after a scheme word, or any while a lock-screen password is
// set): the line names the call and the kernel's reason, never the token.
HttpResult checked(HttpResult result, const char* operation, const std::string& path) {
    // An exchange that got no status at all raises with the session's own error text before the
    // status is looked at.
    if (result.failed()) {
        throw std::runtime_error(result.error);
    }
    if (result.status == 401) {
        const Json body = parse_json(result.body, false);
        // A body that is not JSON is discarded rather than raising, so it is logged with an empty
        // reason.
        const std::string reason = body.is_object() ? body.value("msg", "") : "";
        logger()->error("APISiyuan.{} | kernel refused the token | path:{} msg:{}", operation, path,
                        reason);
        throw std::runtime_error("the kernel refused the token: " + path);
    }
    return result;
}

Task<HttpResult> async_exchange(const char* operation, std::string path, Json body) {
    // The path is kept apart from the request so that a 401 can name it in the log line and the
    // exception.
    HttpResult result = co_await GetAioSession().perform(kernel_call(path, body));
    co_return checked(std::move(result), operation, path);
}

Task<Json> async_kernel_call(const char* operation, std::string path, Json body) {
    const HttpResult result = co_await async_exchange(operation, path, std::move(body));
    co_return parse_json(result.body);
}

// The reply, or nothing when the kernel lacks the call (404).
std::optional<Json> unless_missing(const HttpResult& result) {
    // Only 404 counts as a missing call; any other status, such as 500, goes to JSON parsing and
    // raises when the body is not JSON.
    if (result.status == 404) {
        return std::nullopt;
    }
    return parse_json(result.body);
}

// A call that older kernels lack.
Task<std::optional<Json>> async_optional_call(const char* operation, std::string path, Json body) {
    const HttpResult result = co_await async_exchange(operation, path, std::move(body));
    co_return unless_missing(result);
}

// A function-local static shared by every write, so the time outlives each call and starts empty
// until the first write.
std::optional<std::chrono::steady_clock::time_point>& last_write_time() {
    static std::optional<std::chrono::steady_clock::time_point> time;
    return time;
}

void note_write() {
    last_write_time() = std::chrono::steady_clock::now();
}

// A write's exchange: its time is noted when it goes out and again when it ends, since the
// kernel may have done it even when the answer is lost.
Task<HttpResult> async_write_exchange(const char* operation, std::string path, Json body) {
    note_write();
    HttpResult result;
    try {
        result = co_await async_exchange(operation, std::move(path), std::move(body));
    } catch (...) {
        // The catch only stamps the time and rethrows the same exception, so the caller sees the
        // failure unchanged.
        note_write();
        throw;
    }
    note_write();
    co_return result;
}

Task<Json> async_write(const char* operation, std::string path, Json body) {
    const HttpResult result = co_await async_write_exchange(operation, path, std::move(body));
    co_return parse_json(result.body);
}

Task<std::optional<Json>> async_optional_write(const char* operation, std::string path, Json body) {
    const HttpResult result = co_await async_write_exchange(operation, path, std::move(body));
    co_return unless_missing(result);
}

// `total` of the first row of the count statement's reply.
long long total_of(const Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array() || data->empty()) {
        throw std::runtime_error("the count statement gave no row: " + reply.dump());
    }
    return integer_at(data->front(), "total");
}

// The rows of a page statement; a page the kernel refused (no row array) ends the request.
const Json& page_rows(const Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) {
        // Dumped as JSON text, so a reply without `code` shows as null in the log.
        const std::string code = reply.value("code", Json()).dump();
        const std::string msg = reply.value("msg", "");
        logger()->error("APISiyuan.paging | kernel refused the page statement | code:{} msg:{}",
                        code, msg);
        throw std::runtime_error("the kernel refused a page statement: " + msg);
    }
    return *data;
}

bool code_zero(const Json& reply) {
    // A numeric comparison: a `code` held as the string "0" does not count as done.
    return reply.is_object() && reply.contains("code") && reply["code"] == 0;
}

// The reply's `data`, or null when it has none.
const Json& data_of(const Json& reply) {
    // A static null, so the returned reference stays valid after the call for a reply without
    // `data`.
    static const Json none;
    if (!reply.is_object() || !reply.contains("data")) {
        return none;
    }
    return reply["data"];
}

bool object_at(const Json& data, const char* name) {
    return data.is_object() && data.contains(name) && data[name].is_object();
}

std::optional<KernelRefusal> refusal_unless(bool done, const Json& reply) {
    if (done) {
        return std::nullopt;
    }
    KernelRefusal refusal;
    // For example, a reply of {"code":-1,"msg":"busy"} gives code "-1" and msg "busy"; a reply
    // without `msg` gives msg "null".
    refusal.code = reply.is_object() && reply.contains("code") ? reply["code"].dump() : "null";
    const Json msg = reply.is_object() ? reply.value("msg", Json()) : Json();
    refusal.msg = msg.is_string() ? msg.get<std::string>() : msg.dump();
    return refusal;
}

}  // namespace

Task<Json> APISiyuan::async_sql_query(std::string stmt) {
    // The whole statement is logged at info level, values included.
    logger()->info("APISiyuan.async_sql_query | stmt:{}", stmt);
    Json body = {{"stmt", std::move(stmt)}};
    co_return co_await async_kernel_call("async_sql_query", "query/sql", std::move(body));
}

// The other calls only hand their body over: plain functions returning the call's task.
Task<Json> APISiyuan::get_block_attr(std::string _id) {
    // Each body is built before the task is returned, and the coroutine takes it by value, so the
    // task never refers to the caller's arguments.
    return async_kernel_call("get_block_attr", "attr/getBlockAttrs", {{"id", std::move(_id)}});
}

Task<Json> APISiyuan::set_block_attr(std::string _id, Json _attrs) {
    // Goes through async_write, so it moves last_write; read calls such as get_block_attr do not.
    return async_write("set_block_attr", "attr/setBlockAttrs",
                       {{"id", std::move(_id)}, {"attrs", std::move(_attrs)}});
}

Task<Json> APISiyuan::update_block(std::string _id, std::string _data, std::string data_type) {
    return async_write(
        "update_block", "block/updateBlock",
        {{"dataType", std::move(data_type)}, {"id", std::move(_id)}, {"data", std::move(_data)}});
}

Task<Json> APISiyuan::get_block_kramdown(std::string _id) {
    return async_kernel_call("get_block_kramdown", "block/getBlockKramdown",
                             {{"id", std::move(_id)}});
}

Task<std::optional<Json>> APISiyuan::get_attribute_view(std::string av_id) {
    return async_optional_call("get_attribute_view", "av/getAttributeView",
                               {{"id", std::move(av_id)}});
}

Task<std::optional<Json>> APISiyuan::set_attribute_view_block_attr(std::string av_id,
                                                                   std::string key_id,
                                                                   std::string item_id,
                                                                   Json value) {
    // item_id is copied, not moved, since it fills both `itemID` and `rowID`.
    return async_optional_write("set_attribute_view_block_attr", "av/setAttributeViewBlockAttr",
                                {{"avID", std::move(av_id)},
                                 {"keyID", std::move(key_id)},
                                 {"itemID", item_id},
                                 {"rowID", item_id},
                                 {"value", std::move(value)}});
}

Task<Json> APISiyuan::ls_notebooks() {
    return async_kernel_call("ls_notebooks", "notebook/lsNotebooks", Json::object());
}

Task<std::optional<Json>> APISiyuan::flush_transaction() {
    // Sent as a read, not a write, so a flush leaves last_write unchanged.
    return async_optional_call("flush_transaction", "sqlite/flushTransaction", Json::object());
}

std::optional<std::chrono::steady_clock::time_point> APISiyuan::last_write() {
    return last_write_time();
}

std::optional<KernelRefusal> APISiyuan::update_refusal(const Json& reply) {
    // For example, {"code":0,"data":[{"doOperations":[{}]}]} counts as done; {"code":0,"data":[]}
    // gives a refusal with code "0".
    const Json& data = data_of(reply);
    const bool operation = data.is_array() && !data.empty() && data[0].is_object() &&
                           data[0].contains("doOperations") && data[0]["doOperations"].is_array() &&
                           !data[0]["doOperations"].empty();
    return refusal_unless(code_zero(reply) && operation, reply);
}

std::optional<KernelRefusal> APISiyuan::attrs_refusal(const Json& reply) {
    return refusal_unless(code_zero(reply), reply);
}

std::optional<KernelRefusal> APISiyuan::cell_refusal(const Json& reply) {
    // A reply of code 0 whose `data` has no `value` object still gives a refusal, with code "0".
    return refusal_unless(code_zero(reply) && object_at(data_of(reply), "value"), reply);
}

std::optional<KernelRefusal> APISiyuan::view_refusal(const Json& reply) {
    return refusal_unless(code_zero(reply) && object_at(data_of(reply), "av"), reply);
}

std::optional<KernelRefusal> APISiyuan::flush_refusal(const Json& reply) {
    return refusal_unless(code_zero(reply), reply);
}

Task<Json> APISiyuan::async_push_msg(std::string msg, int timeout) {
    return async_kernel_call("async_push_msg", "notification/pushMsg",
                             {{"msg", std::move(msg)}, {"timeout", timeout}});
}

Task<Json> APISiyuan::async_push_err_msg(std::string msg, int timeout) {
    return async_kernel_call("async_push_err_msg", "notification/pushErrMsg",
                             {{"msg", std::move(msg)}, {"timeout", timeout}});
}

Json APISiyuan::push_err_msg(const std::string& msg, int timeout) {
    const std::string path = "notification/pushErrMsg";
    // The same 401 and failure checks as the asynchronous calls apply, but the exchange blocks the
    // calling thread until the kernel answers.
    const HttpResult result =
        checked(http_blocking(kernel_call(path, {{"msg", msg}, {"timeout", timeout}})),
                "push_err_msg", path);
    return parse_json(result.body);
}

Task<long long> APISiyuan::paging(std::string where, PageStatement page, int step,
                                  PageHandler handler, TotalHandler on_total) {
    // Checked before any query, so a step of zero or less can never leave the loop's offset
    // standing still.
    if (step < 1) {
        throw std::invalid_argument("APISiyuan.paging | step must be positive");
    }
    // on_total hears the count before the first page statement is sent.
    const long long total = total_of(co_await async_sql_query(count_statement(where)));
    if (on_total) {
        on_total(total);
    }
    // For example, total 250 with step 100 sends pages at offsets 0, 100 and 200, each asking for
    // 100 rows.
    for (long long begin = 0; begin < total; begin += step) {
        const Json reply = co_await async_sql_query(page(where, step, begin));
        // A refused page raises here, so pages handed over earlier stay handled and no later page
        // is asked for.
        const Json& rows = page_rows(reply);
        // Rows removed since the count: the rest of the pages would be empty too.
        if (rows.empty()) {
            break;
        }
        // Awaiting the handler before the next query keeps pages in order and never hands two
        // pages at once.
        co_await handler(rows);
    }
    // The count from the count statement, even when an empty page ended the paging early.
    co_return total;
}
