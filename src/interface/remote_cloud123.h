#pragma once
// The cloud drive receiver: stores pictures in the configured folder of the open platform by a
// sliced upload and gives their public links; lists that folder, reports its duplicates and
// unreferenced files, and removes files into the history folder or the trash.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

    // `file` is read in place, never copied: it must outlive the call.
    static Task<std::optional<std::string>> _receive(const std::string& file, std::string filename,
                                                     LogLevel log_level);
    // Sends the slices, verifies every listed part against its slice and completes the upload;
    // the completion's (async, completed).
    static std::pair<bool, bool> _MultiUploadFilePart(
        const Json& preuploadID, const std::vector<std::string_view>& file_split_list,
        std::size_t chunk_num);
    // True once the upload is confirmed complete: at once when `completed`, else by polling the
    // completion up to `check_times` times, one second apart.
    static Task<bool> _CheckReplace(Json preuploadID, std::string filename, bool completed,
                                    int check_times = 3);

    // Error toast and a raise while the link prefix (`remote_path`) is empty: every link would
    // be a bare file name. Called before an upload makes its first call to the platform.
    static void require_link_prefix();

    // ---- Listing and clean-up of the upload folder (all blocking) ----

    // Every entry of the upload folder in listing order, page by page, as listed (folders and
    // trashed entries included); a page that stays rate limited raises.
    std::vector<Json> get_all_file() override;
    // One call per consecutive batch of at most `step` ids; a batch that stays rate limited is
    // passed over, a refused one raises.
    static void move_file_to_trash(const std::vector<long long>& del_ids, std::size_t step = 50);
    static void move_file_to_custom_history_dir(const std::vector<long long>& del_ids,
                                                long long toParentFileId, std::size_t step = 50);
    // Into the history folder when one is configured, else into the trash.
    void delete_files(const std::vector<long long>& del_ids) override;
    // The reports consider only files outside the recycle bin.
    // name -> etag -> ids (highest id first) of every name listed more than once.
    Json check_repeat_file(std::vector<Json> ori_info) override;
    // name -> etag -> ids (listing order) of every entry whose name `siyuan` lacks.
    Json check_no_reference(const std::set<std::string>& siyuan,
                            const std::vector<Json>& cache) override;
};
