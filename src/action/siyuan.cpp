#include "action/siyuan.h"

#include "action/operation_gate.h"

#include <fmt/format.h>

#include <stdexcept>

#include "api/siyuan.h"
#include "control/siyuan.h"
#include "define/siyuan.h"
#include "interface/local.h"
#include "interface/remote_cloud123.h"

namespace {

using Transfer = std::function<Task<bool>(ResourcePtr, RecordPtr, PendingPtr)>;

struct Summary {
    const char* amount;     // toast when something was transferred
    const char* unchanged;  // toast when nothing was
};

// Once the operations on the document that came before have ended: takes back what an
// interrupted run left pending, finds the document's pictures and starts each one's transfer as
// soon as it is named (so that at most the picture budget is held, whatever the document holds),
// reports the count and writes the document's record back. Discovery keeps of web pictures'
// bytes what `keep` says; `progress` counts the pictures.
Task<ResourceMap> transfer_document(const std::string& notebook_id, Transfer transfer,
                                    Summary summary, bool toast, WebBytes keep, Progress progress) {
    const OperationGate::Hold hold = co_await progress.wait(OperationGate::enter(notebook_id));
    const Json empty = Json::object();
    const Json stored = co_await SiyuanControl::GetCustomRecord(notebook_id, empty);
    if (!stored.is_object()) {
        throw std::runtime_error("the document record is not an object: " + notebook_id);
    }
    auto record = std::make_shared<Json>(stored);
    auto pending = std::make_shared<PendingRecord>(notebook_id, empty);
    co_await pending->take_back(record);
    auto count = std::make_shared<int>(0);
    auto transfers = std::make_shared<TaskGroup>();
    // The total grows as each picture is named, before its transfer starts, so that it never
    // falls behind the pictures counted as finished.
    auto named = std::make_shared<std::size_t>(0);
    ISiyuan::FoundResource start = [=](const ResourcePtr& resource) {
        progress.found(++*named);
        transfers->spawn([transfer, resource, record, pending, count, hold]() -> Task<void> {
            bool transferred = false;
            try {
                transferred = co_await transfer(resource, record, pending);
            } catch (...) {
                resource->release_file();
                throw;
            }
            resource->release_file();
            if (transferred) {
                ++*count;
            }
        });
    };
    const std::string where = SQLWhere::paragraphs_of(notebook_id);
    ResourceMap resources =
        co_await ISiyuan::async_quick_get_resource(where, 200, false, keep, start);
    progress.found(resources.size());
    co_await transfers->wait();
    if (toast) {
        const std::string message =
            *count > 0 ? fmt::format(fmt::runtime(summary.amount), fmt::arg("amount", *count))
                       : std::string(summary.unchanged);
        co_await APISiyuan::async_push_msg(message);
    }
    co_await SiyuanControl::CommitCustomRecord(notebook_id, record, stored, pending);
    co_return resources;
}

// The workspace gives a web picture its name where it was put aside; PicGo fetches web pictures
// itself, handed their address.
WebBytes web_bytes_for(EndPoint end_point) {
    switch (end_point) {
        case EndPoint::SIYUAN:
            return WebBytes::staged;
        case EndPoint::PICGO:
            return WebBytes::none;
        default:
            return WebBytes::held;
    }
}

}  // namespace

Task<ResourceMap> SiyuanAction::download_single_notebook_resource(std::string notebook_id,
                                                                  bool toast, Progress progress) {
    Transfer download = [progress](ResourcePtr resource, RecordPtr record, PendingPtr pending) {
        return SiyuanControl::download_file(resource, record, LogLevel::info, EndPoint::SIYUAN,
                                            true, pending, progress);
    };
    const Summary summary{SiyuanMessage::下载成功_汇总, SiyuanMessage::下载成功_无更改};
    ResourceMap resources = co_await transfer_document(notebook_id, std::move(download), summary,
                                                       toast, WebBytes::staged, progress);
    co_return resources;
}

Task<ResourceMap> SiyuanAction::upload_single_notebook_resource(std::string notebook_id,
                                                                EndPoint end_point, bool toast,
                                                                Progress progress) {
    if (end_point == EndPoint::CLOUD_123) {
        co_await ICloud123::require_link_prefix();
    }
    Transfer upload = [end_point, progress](ResourcePtr resource, RecordPtr record,
                                            PendingPtr pending) {
        return SiyuanControl::upload_file(resource, record, LogLevel::info, end_point, true,
                                          pending, progress);
    };
    const Summary summary{SiyuanMessage::上传成功_汇总, SiyuanMessage::上传成功_无更改};
    ResourceMap resources = co_await transfer_document(notebook_id, std::move(upload), summary,
                                                       toast, web_bytes_for(end_point), progress);
    co_return resources;
}
