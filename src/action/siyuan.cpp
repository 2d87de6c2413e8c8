#include "action/siyuan.h"

#include <fmt/format.h>

#include <stdexcept>

#include "api/siyuan.h"
#include "control/siyuan.h"
#include "define/siyuan.h"
#include "interface/local.h"
#include "interface/remote_cloud123.h"

namespace {

using Transfer = std::function<Task<bool>(ResourcePtr, RecordPtr)>;

struct Summary {
    const char* amount;     // toast when something was transferred
    const char* unchanged;  // toast when nothing was
};

// Finds the document's pictures, runs one transfer per picture (all at once), reports the
// count and writes the document's record back.
Task<ResourceMap> transfer_document(const std::string& notebook_id, Transfer transfer,
                                    Summary summary, bool toast) {
    const std::string where = SQLWhere::paragraphs_of(notebook_id);
    ResourceMap resources = co_await ISiyuan::async_quick_get_resource(where);
    const Json empty = Json::object();
    Json stored = co_await SiyuanControl::GetCustomRecord(notebook_id, empty);
    auto record = std::make_shared<Json>(std::move(stored));
    if (!record->is_object()) {
        throw std::runtime_error("the document record is not an object: " + notebook_id);
    }
    auto count = std::make_shared<int>(0);
    std::vector<std::function<Task<void>()>> transfers;
    for (const auto& [id, resource] : resources) {
        transfers.push_back([transfer, resource = resource, record, count]() -> Task<void> {
            const bool transferred = co_await transfer(resource, record);
            if (transferred) {
                ++*count;
            }
        });
    }
    co_await run_all(std::move(transfers));
    if (toast) {
        const std::string message =
            *count > 0 ? fmt::format(fmt::runtime(summary.amount), fmt::arg("amount", *count))
                       : std::string(summary.unchanged);
        co_await APISiyuan::async_push_msg(message);
    }
    co_await SiyuanControl::SetCustomRecord(notebook_id, *record);
    co_return resources;
}

}  // namespace

Task<ResourceMap> SiyuanAction::download_single_notebook_resource(std::string notebook_id,
                                                                  bool toast) {
    Transfer download = [](ResourcePtr resource, RecordPtr record) {
        return SiyuanControl::download_file(resource, record);
    };
    const Summary summary{SiyuanMessage::下载成功_汇总, SiyuanMessage::下载成功_无更改};
    ResourceMap resources =
        co_await transfer_document(notebook_id, std::move(download), summary, toast);
    co_return resources;
}

Task<ResourceMap> SiyuanAction::upload_single_notebook_resource(std::string notebook_id,
                                                                EndPoint end_point, bool toast) {
    if (end_point == EndPoint::CLOUD_123) {
        co_await ICloud123::require_link_prefix();
    }
    Transfer upload = [end_point](ResourcePtr resource, RecordPtr record) {
        return SiyuanControl::upload_file(resource, record, LogLevel::info, end_point);
    };
    const Summary summary{SiyuanMessage::上传成功_汇总, SiyuanMessage::上传成功_无更改};
    ResourceMap resources =
        co_await transfer_document(notebook_id, std::move(upload), summary, toast);
    co_return resources;
}
