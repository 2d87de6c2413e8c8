#include "api/siyuan.h"

#include <stdexcept>

#include "config/siyuan.h"

namespace {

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
    return Json::parse(result.body);
}

}  // namespace

Json APISiyuan::push_err_msg(const std::string& msg, int timeout) {
    return reply_of(http_blocking(
        kernel_call("notification/pushErrMsg", {{"msg", msg}, {"timeout", timeout}})));
}
