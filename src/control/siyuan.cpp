#include "control/siyuan.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string_view>

#include "api/siyuan.h"
#include "control/link_rewrite.h"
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

// Hands the picture to the receiver; once it has a new link and the paragraph is rewritten,
// toasts (when a text is given). False when the receiver gave no link or the paragraph no
// longer holds the old one.
Task<bool> deliver(IBase& receiver, ResourcePtr resource, RecordPtr record, LogLevel log_level,
                   const char* toast_text) {
    const auto link = co_await receiver.receive(resource, log_level);
    if (!link || link->empty()) {
        co_return false;
    }
    const bool rewritten = co_await SiyuanControl::_UpdateInfo(resource, *link, record);
    if (!rewritten) {
        co_return false;
    }
    if (toast_text != nullptr) {
        const std::string message =
            fmt::format(fmt::runtime(toast_text), fmt::arg("filename", resource->filename));
        co_await APISiyuan::async_push_msg(message);
    }
    co_return true;
}

// A block's kramdown: its Markdown, then its attribute list on a last line of its own.
struct Kramdown {
    std::string markdown;
    std::string attribute_list;  // with the line feed before it; empty when there is none
};

Kramdown split_kramdown(const std::string& kramdown) {
    const std::size_t line = kramdown.rfind('\n');
    const std::size_t begin = line == std::string::npos ? 0 : line + 1;
    const std::string_view last = std::string_view(kramdown).substr(begin);
    if (!starts_with(last, "{: ") || last.back() != '}') {
        return {kramdown, ""};
    }
    const std::size_t cut = line == std::string::npos ? 0 : line;
    return {kramdown.substr(0, cut), kramdown.substr(cut)};
}

// The block's kramdown as the kernel holds it now; nothing when it has none (a removed block).
std::optional<std::string> current_kramdown(const Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) {
        return std::nullopt;
    }
    const auto kramdown = data->find("kramdown");
    if (kramdown == data->end() || !kramdown->is_string() ||
        kramdown->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return kramdown->get<std::string>();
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
    if (receiver.is_same_as_record(*resource, recorded_link(*custom_record, resource->id),
                                   link_prefix_of(end_point_enum))) {
        co_return false;
    }
    const char* toast_text = toast ? SiyuanMessage::上传成功_单文件 : nullptr;
    const bool done = co_await deliver(receiver, resource, custom_record, log_level, toast_text);
    co_return done;
}

// The paragraph is read again just before the write: the kernel keeps the attributes that the
// sent Markdown carries in its attribute list (bookmark, name, alias, memo, custom-*), and an
// edit made since discovery is sent back as it is. The attribute list itself is never changed.
Task<bool> SiyuanControl::_UpdateInfo(ResourcePtr resource, std::string new_url, RecordPtr record) {
    const Json reply = co_await APISiyuan::get_block_kramdown(resource->id);
    const std::optional<std::string> kramdown = current_kramdown(reply);
    if (!kramdown) {
        co_return false;
    }
    const Kramdown parts = split_kramdown(*kramdown);
    const std::optional<std::string> markdown =
        with_new_link(parts.markdown, resource->url, new_url);
    if (!markdown) {
        co_return false;
    }
    co_await APISiyuan::update_block(resource->id, *markdown + parts.attribute_list);
    (*record)[resource->id] = new_url;
    co_return true;
}
