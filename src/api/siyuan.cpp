#include "api/siyuan.h"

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
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = dump_line_ascii(body);
    return request;
}

Json reply_of(const HttpResult& result) {
    if (result.failed()) {
        throw std::runtime_error(result.error);
    }
    return parse_json(result.body);
}

Task<Json> async_kernel_call(std::string path, Json body) {
    co_return reply_of(co_await GetAioSession().perform(kernel_call(path, body)));
}

// `total` of the first row of the count statement's reply.
long long total_of(const Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array() || data->empty()) {
        throw std::runtime_error("the count statement gave no row: " + reply.dump());
    }
    return data->front().at("total").get<long long>();
}

}  // namespace

Task<Json> APISiyuan::async_sql_query(std::string stmt) {
    logger()->info("APISiyuan.async_sql_query | stmt:{}", stmt);
    Json body = {{"stmt", std::move(stmt)}};
    co_return co_await async_kernel_call("query/sql", std::move(body));
}

// The other calls only hand their body over: plain functions returning the call's task.
Task<Json> APISiyuan::get_block_attr(std::string _id) {
    return async_kernel_call("attr/getBlockAttrs", {{"id", std::move(_id)}});
}

Task<Json> APISiyuan::set_block_attr(std::string _id, Json _attrs) {
    return async_kernel_call("attr/setBlockAttrs",
                             {{"id", std::move(_id)}, {"attrs", std::move(_attrs)}});
}

Task<Json> APISiyuan::update_block(std::string _id, std::string _data, std::string data_type) {
    return async_kernel_call(
        "block/updateBlock",
        {{"dataType", std::move(data_type)}, {"id", std::move(_id)}, {"data", std::move(_data)}});
}

Task<Json> APISiyuan::async_push_msg(std::string msg, int timeout) {
    return async_kernel_call("notification/pushMsg",
                             {{"msg", std::move(msg)}, {"timeout", timeout}});
}

Json APISiyuan::push_err_msg(const std::string& msg, int timeout) {
    return reply_of(http_blocking(
        kernel_call("notification/pushErrMsg", {{"msg", msg}, {"timeout", timeout}})));
}

Task<long long> APISiyuan::paging(std::string where, PageStatement page, int step,
                                  PageHandler handler, TotalHandler on_total) {
    if (step < 1) {
        throw std::invalid_argument("APISiyuan.paging | step must be positive");
    }
    const long long total = total_of(co_await async_sql_query(count_statement(where)));
    if (on_total) {
        on_total(total);
    }
    for (long long begin = 0; begin < total; begin += step) {
        const Json reply = co_await async_sql_query(page(where, step, begin));
        co_await handler(reply.at("data"));
    }
    co_return total;
}
