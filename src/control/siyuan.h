#pragma once
// Moving one paragraph's picture to an end point, rewriting the paragraph, and the record of
// the document or database kept in its "custom-record" attribute.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "action/progress.h"
#include "base/interface.h"
#include "control/siyuan_database_view.h"
#include "control/siyuan_pending_record.h"
#include "define/interface.h"
#include "entity/siyuan.h"
#include "entity/siyuan_database.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

// A document's record (block id -> link) or a database's (sequence of links), owned by one
// request and shared by its transfers.
using RecordPtr = std::shared_ptr<Json>;
// The paths of every fetched picture asset of one database, known once discovery has run.
using AssetPathsPtr = std::shared_ptr<const std::set<std::string>>;

class SiyuanControl : public SingletonMeta<SiyuanControl> {
  public:
    static constexpr const char* record_attribute = "custom-record";

    // The link a document's record holds for the block, when it holds one.
    static std::optional<std::string> recorded_link(const Json& record,
                                                    const std::string& block_id);
    // The parsed attribute, or `default_value` when it is absent or empty.
    static Task<Json> GetCustomRecord(std::string notebook_id, Json default_value);
    // True when the kernel stored the record; a refusal is logged.
    static Task<bool> SetCustomRecord(std::string block_id, Json record);
    // Writes the record and then lets its pending entries go. A refused write that would lose
    // a transfer (the record holds an entry that `stored`, the attribute as read, lacks) raises;
    // the pending entries stay for the next run.
    static Task<void> CommitCustomRecord(std::string block_id, RecordPtr record, Json stored,
                                         PendingPtr pending);

    // True when the web picture was stored in the workspace and its paragraph rewritten. With
    // `pending`, the new link is noted there before the paragraph is rewritten. The transfers
    // count the picture into `progress` as done, skipped or failed.
    static Task<bool> download_file(ResourcePtr resource, RecordPtr custom_record,
                                    LogLevel log_level = LogLevel::info,
                                    EndPoint end_point_enum = EndPoint::SIYUAN, bool toast = true,
                                    PendingPtr pending = nullptr, Progress progress = {});
    // True when the picture was transferred and its paragraph rewritten; a picture whose record
    // already holds its link, or whose paragraph no longer holds it, is skipped without any
    // transfer.
    static Task<bool> upload_file(ResourcePtr resource, RecordPtr custom_record,
                                  LogLevel log_level = LogLevel::info,
                                  EndPoint end_point_enum = EndPoint::CLOUD_123, bool toast = true,
                                  PendingPtr pending = nullptr, Progress progress = {});
    // Points the picture references of the link in the paragraph's current Markdown at the new
    // link, keeping the rest of the text and the attributes, and records the new link. False,
    // nothing recorded and the paragraph left alone, when the paragraph no longer shows the link
    // or the kernel refused the rewrite.
    static Task<bool> _UpdateInfo(ResourcePtr resource, std::string new_url, RecordPtr record);
    // True when a picture of the block's current Markdown (not the lagging SQL copy) names `link`.
    static Task<bool> _HoldsLink(std::string block_id, std::string link);

    // Transfers the cell's assets that the database record does not cover, writes their new
    // links into the view through `view` and appends the links written to the record; the
    // number of links written. With `pending`, the new links are noted there first. A cell with
    // nothing new prunes the record instead, keeping `asset_paths` (nothing: only the cell's
    // own paths).
    static Task<int> upload_database_resource(DatabaseCellPtr resource, RecordPtr custom_record,
                                              DatabaseViewPtr view,
                                              LogLevel log_level = LogLevel::info,
                                              EndPoint end_point_enum = EndPoint::CLOUD_123,
                                              bool toast = true,
                                              AssetPathsPtr asset_paths = nullptr,
                                              PendingPtr pending = nullptr, Progress progress = {});
    // New links into the cell's assets through `view`; those it wrote go into the view document
    // and onto the record in position order. The number written.
    static Task<int> _UploadDatabaseInfo(DatabaseCellPtr resource,
                                         std::map<int, std::string> new_urls, RecordPtr record,
                                         DatabaseViewPtr view);
};
