// The upload of a database's picture assets: discovery, one transfer per asset cell on the one
// database record, then the view file and the record written back.
#include <fmt/format.h>

#include "action/database_record.h"
#include "action/operation_gate.h"
#include "action/siyuan.h"
#include "api/siyuan.h"
#include "control/siyuan.h"
#include "define/siyuan.h"
#include "interface/local.h"
#include "interface/registry.h"
#include "interface/remote_cloud123.h"

namespace {

SiyuanDataBaseResource::Covered covered_assets(const Json& record, const std::string& remote_path) {
    return [links = record.get<std::vector<std::string>>(), remote_path](const std::string& path) {
        return IBase::is_recorded_on(path, remote_path, links);
    };
}

std::size_t asset_count(const std::vector<DatabaseCellPtr>& cells) {
    std::size_t count = 0;
    for (const auto& cell : cells) {
        count += cell->urls.size();
    }
    return count;
}

}  // namespace

Task<int> SiyuanAction::upload_database_resource(std::string database_id, EndPoint end_point,
                                                 bool toast, Progress progress) {
    if (end_point == EndPoint::CLOUD_123) {
        co_await ICloud123::require_link_prefix();
    }
    const OperationGate::Hold hold = co_await progress.wait(OperationGate::enter(database_id));
    // The record is read once the database shows asset cells, so that the assets it covers on
    // the requested end point are not fetched at all.
    Json stored;
    RecordPtr record;
    ISiyuan::CoveredSource covered = [&]() -> Task<SiyuanDataBaseResource::Covered> {
        stored = co_await SiyuanControl::GetCustomRecord(database_id, Json::array());
        record = database_record(stored, database_id);
        co_return covered_assets(*record, remote_path_of(end_point));
    };
    const std::string where = SQLWhere::block(database_id);
    ISiyuan::DatabaseResources found =
        co_await ISiyuan::async_get_database_resource(where, std::move(covered));
    progress.found(asset_count(found.cells));
    if (found.cells.empty()) {
        co_return 0;
    }
    const AssetPathsPtr kept = asset_paths_of(found.cells);
    auto pending = std::make_shared<PendingRecord>(database_id, Json::array());
    co_await pending->take_back(record, kept);
    auto view = std::make_shared<DatabaseViewWriter>(found.view_id, found.path);
    auto count = std::make_shared<int>(0);
    std::vector<std::function<Task<void>()>> transfers;
    for (const auto& cell : found.cells) {
        // The document travels with each transfer: the cell's `ref` points into it.
        transfers.push_back([cell, record, kept, view, pending, count, end_point, toast, hold,
                             progress, document = found.document]() -> Task<void> {
            const int uploaded = co_await SiyuanControl::upload_database_resource(
                cell, record, view, LogLevel::info, end_point, toast, kept, pending, progress);
            *count += uploaded;
        });
    }
    co_await run_all(std::move(transfers));
    if (toast) {
        const std::string message = *count > 0
                                        ? fmt::format(fmt::runtime(SiyuanMessage::上传成功_汇总),
                                                      fmt::arg("amount", *count))
                                        : std::string(SiyuanMessage::上传成功_无更改);
        co_await APISiyuan::async_push_msg(message);
    }
    co_await SiyuanControl::CommitCustomRecord(database_id, record, stored, pending);
    co_return *count;
}
