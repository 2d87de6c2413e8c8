#include "control/siyuan.h"

#include <fmt/format.h>

#include <stdexcept>

#include "api/siyuan.h"
#include "define/siyuan.h"
#include "interface/registry.h"
#include "tools/string.h"

namespace {

std::optional<std::string> recorded_link(const Json& record, const std::string& block_id) {
    auto found = record.find(block_id);
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Hands the picture to the receiver; once it has a new link, toasts (when a text is given) and
// rewrites the paragraph. False when the receiver gave no link.
Task<bool> deliver(IBase& receiver, ResourcePtr resource, RecordPtr record, LogLevel log_level,
                   const char* toast_text) {
    const auto link = co_await receiver.receive(resource, log_level);
    if (!link || link->empty()) {
        co_return false;
    }
    if (toast_text != nullptr) {
        const std::string message =
            fmt::format(fmt::runtime(toast_text), fmt::arg("filename", resource->filename));
        co_await APISiyuan::async_push_msg(message);
    }
    co_await SiyuanControl::_UpdateInfo(resource, *link, record);
    co_return true;
}

}  // namespace

Task<Json> SiyuanControl::GetCustomRecord(std::string notebook_id, Json default_value) {
    const Json reply = co_await APISiyuan::get_block_attr(notebook_id);
    const Json& data = reply.at("data");
    if (!data.is_object()) {
        throw std::runtime_error("block attributes without a data object: " + notebook_id);
    }
    auto found = data.find(record_attribute);
    if (found == data.end() || (found->is_string() && found->get<std::string>().empty())) {
        co_return default_value;
    }
    co_return parse_json(found->get<std::string>());
}

Task<void> SiyuanControl::SetCustomRecord(std::string block_id, Json record) {
    Json attrs = Json::object();
    attrs[record_attribute] = dump_line(record);
    co_await APISiyuan::set_block_attr(block_id, std::move(attrs));
}

Task<bool> SiyuanControl::download_file(ResourcePtr resource, RecordPtr custom_record,
                                        LogLevel log_level, EndPoint end_point_enum, bool toast) {
    if (resource->typ != ResourceType::WEB) {
        co_return false;
    }
    const char* toast_text = toast ? SiyuanMessage::下载成功_单文件 : nullptr;
    IBase& receiver = EndPointMap(end_point_enum);
    const bool done = co_await deliver(receiver, resource, custom_record, log_level, toast_text);
    co_return done;
}

Task<bool> SiyuanControl::upload_file(ResourcePtr resource, RecordPtr custom_record,
                                      LogLevel log_level, EndPoint end_point_enum, bool toast) {
    IBase& receiver = EndPointMap(end_point_enum);
    if (receiver.is_same_as_record(*resource, recorded_link(*custom_record, resource->id))) {
        co_return false;
    }
    const char* toast_text = toast ? SiyuanMessage::上传成功_单文件 : nullptr;
    const bool done = co_await deliver(receiver, resource, custom_record, log_level, toast_text);
    co_return done;
}

Task<void> SiyuanControl::_UpdateInfo(ResourcePtr resource, std::string new_url, RecordPtr record) {
    const std::string markdown = replace_all(resource->markdown, resource->url, new_url);
    co_await APISiyuan::update_block(resource->id, markdown);
    (*record)[resource->id] = new_url;
}
