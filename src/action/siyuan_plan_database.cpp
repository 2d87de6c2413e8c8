// The plan of a database upload: each picture asset of each cell, decided against the database
// record as the upload would decide.
#include "action/database_record.h"
#include "action/plan_entry.h"
#include "action/siyuan_plan.h"
#include "api/siyuan.h"
#include "define/siyuan.h"
#include "interface/local.h"
#include "interface/registry.h"
#include "interface/remote_cloud123.h"

namespace {

// The entry of the asset at `position` of the cell.
Json asset_entry(const SiyuanDataBaseResource& cell, std::size_t position,
                 const IBase::DatabaseCheck& check, IBase& receiver) {
    // `position` indexes the cell's asset array, while `urls` holds only the assets discovery
    // could read, keyed by the same position as an int. The checks run in order: not an image
    // gives "not_a_picture", not read gives "unreadable", covered by the record gives "recorded",
    // and anything else is planned by the receiver.
    const Json& asset = cell.ref->at(position);
    Json entry = {{"cell", {{"key", cell.key_id}, {"item", cell.item_id}}},
                  {"position", position},
                  {"link", asset.value("content", "")}};
    const auto fetched = cell.urls.find(static_cast<int>(position));
    if (asset.value("type", "") != DataBaseType::image) {
        return skipped(std::move(entry), "not_a_picture");
    }
    if (fetched == cell.urls.end()) {
        return skipped(std::move(entry), "unreadable");
    }
    // The check lists the positions the record does not cover; a position absent from it is taken
    // as already uploaded.
    if (check.not_exist.count(fetched->first) == 0) {
        return skipped(std::move(entry), "recorded");
    }
    return received(std::move(entry), "upload", receiver.plan_receive_asset(*fetched->second));
}

}  // namespace

// Discovery is called here without the covered-assets callback that the upload passes.
Task<Json> SiyuanPlan::upload_database(std::string database_id, EndPoint end_point) {
    if (end_point == EndPoint::CLOUD_123) {
        co_await ICloud123::require_link_prefix(false);
    }
    ISiyuan::DatabaseResources found =
        co_await ISiyuan::async_get_database_resource(SQLWhere::block(database_id));
    Json pictures = Json::array();
    // The record is read only when some cell holds assets; otherwise the plan lists no pictures.
    if (!found.cells.empty()) {
        const Json stored = co_await SiyuanControl::GetCustomRecord(database_id, Json::array());
        RecordPtr record = database_record(stored, database_id);
        // Taken back in memory only: the pending file stays as it is.
        PendingRecord pending(database_id, Json::array());
        co_await pending.take_back(record, asset_paths_of(found.cells));
        // Read after take_back, so assets held in the pending record count as recorded too.
        const auto recorded = record->get<std::vector<std::string>>();
        const std::string remote_path = remote_path_of(end_point);
        IBase& receiver = EndPointMap(end_point);
        for (const DatabaseCellPtr& cell : found.cells) {
            // One check per cell, shared by all its positions.
            const IBase::DatabaseCheck check =
                IBase::is_same_as_record_database(*cell, remote_path, recorded);
            // A cell without an asset array adds nothing; otherwise every position gets an entry,
            // including those that are not pictures.
            for (std::size_t position = 0; cell->ref != nullptr && position < cell->ref->size();
                 ++position) {
                pictures.push_back(asset_entry(*cell, position, check, receiver));
            }
        }
    }
    co_return Json{{"database", database_id},
                   {"end_point", static_cast<int>(end_point)},
                   {"pictures", std::move(pictures)}};
}
