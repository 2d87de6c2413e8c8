#include "api/picgo.h"

#include "config/remote.h"
#include "entity/picture_reference.h"
#include "log.h"
#include "tools/async_gate.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("api_remote");
    return named;
}

PicGoResponse failed(const std::string& pic_path, const std::string& error) {
    logger()->error("上传失败 | pic_path:{} err:{}", pic_path, error);
    return {};
}

AsyncGate& side_by_side() {
    static AsyncGate gate(APIPicGo::max_side_by_side);
    return gate;
}

// The tool's own reason when it refused the upload with a JSON body holding `message`.
std::string refusal_reason(const std::optional<AsyncReply>& refused) {
    constexpr const char* unknown = "no reply";
    if (!refused || !refused->body_error.empty()) {
        return unknown;
    }
    const Json body = parse_json(refused->body_data, false);
    if (!body.is_object() || !body.contains("message") || !body["message"].is_string()) {
        return unknown;
    }
    return body["message"].get<std::string>();
}

}  // namespace

Task<PicGoResponse> APIPicGo::upload_file(std::string pic_path) {
    Json body = Json::object();
    body["list"] = Json::array({pic_path});
    std::string text = dump_line_ascii(body);
    HttpHeaders no_headers;
    AsyncGate::Pass pass = co_await side_by_side().enter();
    // The label the tool's failures have always been logged under.
    AsyncPostReply outcome = co_await net::Post(PicGoConfig::picgo_url(), "CommonRequest.Post",
                                                std::move(no_headers), std::move(text));
    if (!outcome.reply) {
        co_return failed(pic_path, refusal_reason(outcome.refused));
    }
    Json response;
    try {
        response = parse_json(outcome.reply->read());
    } catch (const std::exception& e) {
        co_return failed(pic_path, e.what());
    }
    co_return _on_upload_file(response, pic_path);
}

PicGoResponse APIPicGo::_on_upload_file(const Json& response, const std::string& pic_path) {
    if (!response.at("success").get<bool>()) {
        logger()->error("{} | pic_path:{}", response.at("message").get<std::string>(), pic_path);
        return {};
    }
    std::string link = response.at("result").at(0).get<std::string>();
    // The link goes into the note as it is: one that would break the picture reference, or that
    // is no web address, is no upload.
    if (!is_writable_web_link(link)) {
        return failed(pic_path, "no usable link in the reply: " + dump_line_ascii(response));
    }
    return {true, std::move(link)};
}
