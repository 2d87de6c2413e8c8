#pragma once
// The receiver that hands pictures to the picture-upload tool by their location and keeps the
// link exactly as the tool returns it.
#include <map>
#include <optional>
#include <string>

#include "base/interface.h"
#include "tools/async.h"
#include "tools/base.h"

class ICloudPicGo : public IBase, public SingletonMeta<ICloudPicGo> {
  public:
    Task<std::optional<std::string>> receive(ResourcePtr resource,
                                             LogLevel log_level = LogLevel::info) override;
    // Every asset is sent, side by side as the tool client allows; failures are left out of the
    // result.
    Task<std::map<int, std::string>> receive_database(AssetMap urls_info,
                                                      LogLevel log_level = LogLevel::info) override;
    // The tool picks the link: it is known only once the upload is done.
    Task<PlannedTransfer> plan_receive(ResourcePtr resource) override;
    PlannedTransfer plan_receive_asset(const DataBaseResourceInfo& asset) override;
    static Task<std::optional<std::string>> _receive(std::string url, LogLevel log_level);
};
