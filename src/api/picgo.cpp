#include "api/picgo.h"

#include "config/remote.h"
#include "log.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("api_remote");
    return named;
}

PicGoResponse failed(const std::string& pic_path, const std::string& error) {
    logger()->error("上传失败 | pic_path:{} err:{}", pic_path, error);
    return {};
}

}  // namespace

PicGoResponse APIPicGo::upload_file(const std::string& pic_path) {
    Json body = Json::object();
    body["list"] = Json::array({pic_path});
    const std::optional<Reply> reply =
        net::Post(PicGoConfig::picgo_url(), "CommonRequest.Post", {}, dump_line_ascii(body));
    if (!reply) {
        return failed(pic_path, "no reply");
    }
    Json response;
    try {
        response = reply->json();
    } catch (const Json::parse_error& e) {
        return failed(pic_path, e.what());
    }
    return _on_upload_file(response, pic_path);
}

PicGoResponse APIPicGo::_on_upload_file(const Json& response, const std::string& pic_path) {
    if (!response.at("success").get<bool>()) {
        logger()->error("{} | pic_path:{}", response.at("message").get<std::string>(), pic_path);
        return {};
    }
    return {true, response.at("result").at(0).get<std::string>()};
}
