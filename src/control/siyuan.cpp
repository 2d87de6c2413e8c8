#include "control/siyuan.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "api/siyuan.h"
#include "control/link_rewrite.h"
#include "define/siyuan.h"
#include "entity/picture_reference.h"
#include "interface/registry.h"
#include "log.h"
#include "tools/string.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("control");
    return named;
}

// How a transfer reports: the operation for its log lines, the toast text (none: no toast) and
// the request's progress.
struct Delivery {
    const char* operation;
    const char* toast_text;
    Progress progress;
};

// Hands the picture to the receiver once its paragraph is read to still hold the link; once it
// has a new link, notes it as pending and rewrites the paragraph, then toasts. False when the
// paragraph no longer holds the link, the receiver gave no link or the rewrite did not happen;
// in the last case the copy the receiver made is named, so that the user can find it.
Task<bool> deliver(IBase& receiver, ResourcePtr resource, RecordPtr record, PendingPtr pending,
                   LogLevel log_level, Delivery delivery) {
    const bool linked = co_await SiyuanControl::_HoldsLink(resource->id, resource->url);
    if (!linked) {
        delivery.progress.skipped();
        co_return false;
    }
    const auto link = co_await receiver.receive(resource, log_level);
    if (!link || link->empty()) {
        delivery.progress.failed();
        co_return false;
    }
    delivery.progress.sent(resource->file_size);
    if (pending) {
        pending->add(resource->id, *link);
        co_await pending->save();
    }
    const bool rewritten = co_await SiyuanControl::_UpdateInfo(resource, *link, record);
    if (!rewritten) {
        logger()->warn(
            "SiyuanControl.{} | copy not linked from its paragraph | id:{} url:{} "
            "new_url:{}",
            delivery.operation, resource->id, resource->url, *link);
        delivery.progress.failed();
        co_return false;
    }
    delivery.progress.done();
    if (delivery.toast_text != nullptr) {
        const std::string message = fmt::format(fmt::runtime(delivery.toast_text),
                                                fmt::arg("filename", resource->filename));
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

// True when `record` holds something `stored` lacks: an entry of a document's map with another
// link, or more copies of a link in a database's sequence.
bool adds_entries(const Json& record, const Json& stored) {
    if (record.is_object()) {
        for (const auto& [block_id, link] : record.items()) {
            if (!stored.is_object() || stored.value(block_id, Json()) != link) {
                return true;
            }
        }
        return false;
    }
    return std::any_of(record.begin(), record.end(), [&](const Json& link) {
        return std::count(record.begin(), record.end(), link) >
               std::count(stored.begin(), stored.end(), link);
    });
}

}  // namespace

std::optional<std::string> SiyuanControl::recorded_link(const Json& record,
                                                        const std::string& block_id) {
    auto found = record.find(block_id);
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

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

Task<bool> SiyuanControl::SetCustomRecord(std::string block_id, Json record) {
    Json attrs = Json::object();
    attrs[record_attribute] = dump_line(record);
    const Json reply = co_await APISiyuan::set_block_attr(block_id, std::move(attrs));
    const std::optional<KernelRefusal> refusal = APISiyuan::attrs_refusal(reply);
    if (refusal) {
        logger()->error(
            "SiyuanControl.SetCustomRecord | kernel refused the record | id:{} "
            "code:{} msg:{}",
            block_id, refusal->code, refusal->msg);
    }
    co_return !refusal;
}

Task<void> SiyuanControl::CommitCustomRecord(std::string block_id, RecordPtr record, Json stored,
                                             PendingPtr pending) {
    const bool written = co_await SetCustomRecord(block_id, *record);
    if (written) {
        co_await pending->clear();
        co_return;
    }
    if (adds_entries(*record, stored)) {
        throw std::runtime_error("the kernel refused the record of " + block_id);
    }
}

Task<bool> SiyuanControl::download_file(ResourcePtr resource, RecordPtr custom_record,
                                        LogLevel log_level, EndPoint end_point_enum, bool toast,
                                        PendingPtr pending, Progress progress) {
    if (resource->typ != ResourceType::WEB) {
        progress.skipped();
        co_return false;
    }
    const Delivery delivery{"download_file", toast ? SiyuanMessage::下载成功_单文件 : nullptr,
                            progress};
    IBase& receiver = EndPointMap(end_point_enum);
    const bool done =
        co_await deliver(receiver, resource, custom_record, pending, log_level, delivery);
    co_return done;
}

Task<bool> SiyuanControl::upload_file(ResourcePtr resource, RecordPtr custom_record,
                                      LogLevel log_level, EndPoint end_point_enum, bool toast,
                                      PendingPtr pending, Progress progress) {
    IBase& receiver = EndPointMap(end_point_enum);
    if (receiver.is_same_as_record(*resource, recorded_link(*custom_record, resource->id),
                                   link_prefix_of(end_point_enum))) {
        progress.skipped();
        co_return false;
    }
    const Delivery delivery{"upload_file", toast ? SiyuanMessage::上传成功_单文件 : nullptr,
                            progress};
    const bool done =
        co_await deliver(receiver, resource, custom_record, pending, log_level, delivery);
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
    const Json answer =
        co_await APISiyuan::update_block(resource->id, *markdown + parts.attribute_list);
    if (const auto refusal = APISiyuan::update_refusal(answer)) {
        logger()->error(
            "SiyuanControl._UpdateInfo | kernel refused the rewrite | id:{} code:{} msg:{}",
            resource->id, refusal->code, refusal->msg);
        co_return false;
    }
    (*record)[resource->id] = new_url;
    co_return true;
}

Task<bool> SiyuanControl::_HoldsLink(std::string block_id, std::string link) {
    const Json reply = co_await APISiyuan::get_block_kramdown(block_id);
    const std::optional<std::string> kramdown = current_kramdown(reply);
    if (!kramdown) {
        co_return false;
    }
    const std::vector<PictureReference> references =
        read_picture_references(split_kramdown(*kramdown).markdown);
    co_return std::any_of(references.begin(), references.end(),
                          [&link](const PictureReference& reference) {
                              return same_link(reference.destination, link);
                          });
}
