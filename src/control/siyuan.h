#pragma once
// Moving one paragraph's picture to an end point, rewriting the paragraph, and the record of
// the document or database kept in its "custom-record" attribute.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/interface.h"
#include "control/siyuan_database_view.h"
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

    // The parsed attribute, or `default_value` when it is absent or empty.
    static Task<Json> GetCustomRecord(std::string notebook_id, Json default_value);
    static Task<void> SetCustomRecord(std::string block_id, Json record);

    // True when the web picture was stored in the workspace and its paragraph rewritten.
    static Task<bool> download_file(ResourcePtr resource, RecordPtr custom_record,
                                    LogLevel log_level = LogLevel::info,
                                    EndPoint end_point_enum = EndPoint::SIYUAN, bool toast = true);
    // True when the picture was transferred and its paragraph rewritten; a picture whose record
    // already holds its link is skipped without any call.
    static Task<bool> upload_file(ResourcePtr resource, RecordPtr custom_record,
                                  LogLevel log_level = LogLevel::info,
                                  EndPoint end_point_enum = EndPoint::CLOUD_123, bool toast = true);
    // Points the picture references of the link in the paragraph's current Markdown at the new
    // link, keeping the rest of the text and the attributes, and records the new link. False,
    // and the paragraph left alone, when the paragraph no longer shows the link.
    static Task<bool> _UpdateInfo(ResourcePtr resource, std::string new_url, RecordPtr record);

    // Transfers the cell's assets that the database record does not cover, writes their new
    // links into the view document (and through `view` into the kernel's view) and appends them
    // to the record; the number of new links. A cell with nothing new prunes the record
    // instead, keeping `asset_paths` (nothing: only the cell's own paths).
    static Task<int> upload_database_resource(DatabaseCellPtr resource, RecordPtr custom_record,
                                              LogLevel log_level = LogLevel::info,
                                              EndPoint end_point_enum = EndPoint::CLOUD_123,
                                              bool toast = true,
                                              AssetPathsPtr asset_paths = nullptr,
                                              DatabaseViewPtr view = nullptr);
    // New links into the cell's assets (through the view document and `view`), then onto the
    // record in position order.
    static Task<void> _UploadDatabaseInfo(DatabaseCellPtr resource,
                                          std::map<int, std::string> new_urls, RecordPtr record,
                                          DatabaseViewPtr view = nullptr);
};
