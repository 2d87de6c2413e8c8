#pragma once
// The cloud drive receiver: stores pictures in the configured folder of the open platform by a
// sliced upload and gives their public links; lists that folder, reports its duplicates and
// unreferenced files, and removes files into the history folder or the trash.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/cloud123.h"
#include "base/interface.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

class ICloud123 : public IBase, public SingletonMeta<ICloud123> {
  public:
    // Uploads under way at once in the whole process; more only queue up.
    static constexpr std::size_t max_side_by_side = 3;
    // Slices of one file sent at once.
    static constexpr std::size_t max_slices_side_by_side = 3;
    // The most slices one file may be cut into.
    static constexpr std::size_t max_slices = 10000;

    // The picture's link, or nothing when it was not stored.
    Task<std::optional<std::string>> receive(ResourcePtr resource, LogLevel log_level) override;
    // Position -> link for the assets that are stored; one error toast for each that is not.
    // The assets go up side by side, within the process-wide bound.
    Task<std::map<int, std::string>> receive_database(AssetMap urls_info,
                                                      LogLevel log_level) override;
    // The link is known beforehand: the link prefix and the name.
    Task<PlannedTransfer> plan_receive(ResourcePtr resource) override;
    PlannedTransfer plan_receive_asset(const DataBaseResourceInfo& asset) override;

    // Waits for its place (one upload per file name at a time, max_side_by_side in all), then
    // stores the picture: its bytes are hashed and sent only once it has its place.
    static Task<std::optional<std::string>> _receive(FileBytes file, std::string filename,
                                                     LogLevel log_level);
    // Sends the slices of `slice_size` bytes, verifies the listed parts against them and
    // completes the upload; the completion's (async, completed).
    static Task<std::pair<bool, bool>> _MultiUploadFilePart(Json preuploadID, FileBytes file,
                                                            std::size_t slice_size);
    // True once the upload is confirmed complete: at once when `completed`, else by polling the
    // completion up to `check_times` times, one second apart.
    static Task<bool> _CheckReplace(Json preuploadID, std::string filename, bool completed,
                                    int check_times = 60);

    // Error toast (unless not `toast`) and a raise while the link prefix (`remote_path`) is
    // empty: every link would be a bare file name. Called before an upload makes its first call
    // to the platform.
    static Task<void> require_link_prefix(bool toast = true);

    // ---- Listing and clean-up of the upload folder ----

    // Every entry of the upload folder in listing order, page by page, as listed (folders and
    // trashed entries included); a page that stays rate limited raises.
    Task<std::vector<Json>> get_all_file() override;
    // One call per consecutive batch of at most `step` ids, each batch the platform took handed to
    // `moved`; a batch that stays rate limited is passed over, a refused one raises. A move
    // refused because files already lie in the target folder counts as done; a batch of several
    // ids refused so is sent again id by id, since the refusal does not say which ids it means.
    static Task<void> move_file_to_trash(std::vector<long long> del_ids, std::size_t step = 50,
                                         Moved moved = {});
    static Task<void> move_file_to_custom_history_dir(std::vector<long long> del_ids,
                                                      long long toParentFileId,
                                                      std::size_t step = 50, Moved moved = {});
    // Into the history folder when one is configured, else into the trash.
    Task<void> delete_files(std::vector<long long> del_ids, Moved moved = {}) override;
    // Puts files of the recycle bin back where they were, 100 ids a call, each answered batch
    // handed to `recovered` with the ids the platform could not put back (their folder is gone);
    // a batch that stays rate limited is passed over, a refused one raises.
    using Recovered =
        std::function<Task<void>(std::vector<long long> back, std::vector<long long> abnormal)>;
    static Task<void> recover_files(std::vector<long long> ids, Recovered recovered);
    // The reports consider only files outside the recycle bin.
    // name -> etag -> ids (highest id first) of every name listed more than once.
    Json check_repeat_file(std::vector<Json> ori_info) override;
    // name -> etag -> ids (listing order) of every entry whose name `siyuan` lacks.
    Json check_no_reference(const std::set<std::string>& siyuan,
                            const std::vector<Json>& cache) override;
};
