#pragma once
// The cloud drive receiver: stores pictures in the configured folder of the open platform by a
// sliced upload and gives their public links.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/interface.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

class ICloud123 : public IBase, public SingletonMeta<ICloud123> {
  public:
    // The picture's link, or nothing when it was not stored.
    Task<std::optional<std::string>> receive(ResourcePtr resource, LogLevel log_level) override;
    // Position -> link for the assets that are stored; one error toast for each that is not.
    Task<std::map<int, std::string>> receive_database(AssetMap urls_info,
                                                      LogLevel log_level) override;

    static Task<std::optional<std::string>> _receive(std::string file, std::string filename,
                                                     LogLevel log_level);
    // Sends the slices, verifies every listed part against its slice and completes the upload;
    // the completion's (async, completed).
    static std::pair<bool, bool> _MultiUploadFilePart(
        const Json& preuploadID, const std::vector<std::string>& file_split_list,
        std::size_t chunk_num);
    // Polls an asynchronous completion up to `check_times` times, one second apart.
    static Task<void> _CheckReplace(Json preuploadID, std::string filename, bool completed,
                                    int check_times = 3);
};
