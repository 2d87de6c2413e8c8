#pragma once
// Moving one paragraph's picture to an end point, rewriting the paragraph, and the record of
// the document or database kept in its "custom-record" attribute.
#include <memory>
#include <string>

#include "base/interface.h"
#include "define/interface.h"
#include "entity/siyuan.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

// A document's record (block id -> link) or a database's (sequence of links), owned by one
// request and shared by its transfers.
using RecordPtr = std::shared_ptr<Json>;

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
    // Replaces every occurrence of the link in the paragraph and records the new one.
    static Task<void> _UpdateInfo(ResourcePtr resource, std::string new_url, RecordPtr record);
};
