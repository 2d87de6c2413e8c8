#pragma once
// The common base of the receivers: the two record rules that all share, and the operations
// that only some receivers provide (asking a receiver for one it lacks raises).
#include <spdlog/common.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/siyuan.h"
#include "entity/siyuan_database.h"
#include "tools/async.h"
#include "tools/json.h"

using LogLevel = spdlog::level::level_enum;

// An operation the chosen receiver does not provide.
class NotImplemented : public std::logic_error {
  public:
    NotImplemented() : std::logic_error("") {}
};

// What a receiver would do with a picture, decided without sending or writing anything.
struct PlannedTransfer {
    bool taken = true;                // false: the receiver would not take the picture
    std::string reason;               // why not, when not taken
    std::string name;                 // the name it would get
    std::optional<std::string> link;  // its new link, when known before the transfer
};

class IBase {
  public:
    virtual ~IBase() = default;

    // True when the link recorded for the block lies under `link_prefix` (where the requested end
    // point's links lie) and is the block's link as written, or that link rebuilt from its folder
    // and this run's file name; links are compared decoded.
    static bool is_same_as_record(const SiyuanBlockResource& resource,
                                  const std::optional<std::string>& record_path,
                                  std::string_view link_prefix);

    // True when an asset at `path` lies under `remote_path` and the database record holds it:
    // it is on the end point already. Links are compared decoded.
    static bool is_recorded_on(const std::string& path, const std::string& remote_path,
                               const std::vector<std::string>& record_path);

    struct DatabaseCheck {
        AssetMap not_exist;               // assets still to transfer, by position
        std::set<std::string> redundant;  // recorded links that are not paths of the cell
    };
    static DatabaseCheck is_same_as_record_database(const SiyuanDataBaseResource& resource,
                                                    const std::string& remote_path,
                                                    const std::vector<std::string>& record_path);

    // The new link of the picture, or nothing when it was not transferred.
    virtual Task<std::optional<std::string>> receive(ResourcePtr resource, LogLevel log_level);
    // Position -> new link, for the assets that got one.
    virtual Task<std::map<int, std::string>> receive_database(AssetMap urls_info,
                                                              LogLevel log_level);
    // What receive() and receive_database() would make of the picture, as they would decide now.
    virtual Task<PlannedTransfer> plan_receive(ResourcePtr resource);
    virtual PlannedTransfer plan_receive_asset(const DataBaseResourceInfo& asset);

    // Listing and clean-up of a remote folder.
    virtual Task<std::vector<Json>> get_all_file();
    virtual Json check_repeat_file(std::vector<Json> ori_info);
    virtual Json check_no_reference(const std::set<std::string>& siyuan,
                                    const std::vector<Json>& cache);
    // Told of each batch of ids that went, and where: 0 for the trash, else the folder's id.
    using Moved = std::function<Task<void>(std::vector<long long> ids, long long to)>;
    virtual Task<void> delete_files(std::vector<long long> del_ids, Moved moved = {});

    // The workspace's resource cache (block id -> cached description).
    virtual Task<Json> load_cache(bool renew);
};
