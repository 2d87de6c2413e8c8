// Listing and clean-up of the cloud drive's upload folder.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/cloud123.h"
#include "config/remote.h"
#include "interface/remote_cloud123.h"
#include "log.h"
#include "tools/ordered_json.h"

namespace {

// Each listing call asks for up to 100 entries. A cursor of -1 marks the last page, and a
// half-second pause spaces out the page requests.
constexpr long long kPageSize = 100;
constexpr long long kLastPage = -1;
constexpr std::chrono::milliseconds kPagePause{500};
// The batch size `delete_files` uses for both the history-folder path and the trash path.
constexpr std::size_t kRemovalStep = 50;
constexpr std::size_t kRecoverStep = 100;  // the most ids the platform takes in one call

// Looked up once. `get_logger` returns the same logger for the same name, so every file using
// "interface_remote" writes to one log.
const Logger& logger() {
    static const Logger named = get_logger("interface_remote");
    return named;
}

// A page that points back to where the listing already was would repeat it without end.
void check_progress(long long last_file_id, std::set<long long>& asked) {
    // The caller has already handled -1, so any other cursor at or below zero cannot go on. A
    // repeated cursor would loop. For example, cursors 100, 200, 100 raise on the third, because
    // the insert finds 100 already there.
    if (last_file_id <= 0 || !asked.insert(last_file_id).second) {
        throw Cloud123Error("ICloud123.get_all_file | the listing does not advance | lastFileId:" +
                            std::to_string(last_file_id));
    }
}

// One call of `send` per consecutive batch of at most `step` ids, one after the other.
Task<void> in_batches(std::vector<long long> ids, std::size_t step,
                      std::function<Task<void>(std::vector<long long>)> send) {
    // A step of 0 would never move `at` forward and the loop would not end.
    if (step == 0) {
        throw std::invalid_argument("ICloud123 | the batch size must be at least 1");
    }
    // For example, 120 ids with step 50 give batches [0,50), [50,100) and [100,120). An empty list
    // makes no call. Each batch is awaited before the next starts.
    for (std::size_t at = 0; at < ids.size(); at += step) {
        const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(at + step, ids.size()));
        co_await send(std::vector<long long>(begin, end));
    }
}

// One batch into folder `to`. A batch of several ids refused as already there goes again id by
// id: the refusal does not say which of them lie there, and the platform may have moved none.
Task<void> move_batch(std::vector<long long> batch, long long to, const ICloud123::Moved& moved) {
    const std::optional<Cloud123Response> response =
        co_await APICloud123::move_file_to_dest_dir(batch, to);
    // An empty reply leaves the batch unreported: `moved` is not called for it.
    if (!response) {
        co_return;
    }
    // Only a batch of two or more is split. A single id refused this way falls through to `moved`
    // and counts as done. For example, {7,8,9} refused becomes calls {7}, {8} and {9}, each
    // reported on its own.
    if (batch.size() > 1 && is_already_in_folder(*response)) {
        for (const long long id : batch) {
            std::vector<long long> one = {id};
            co_await move_batch(std::move(one), to, moved);
        }
        co_return;
    }
    // `moved` is optional; a default-constructed one is empty and skipped.
    if (moved) {
        co_await moved(std::move(batch), to);
    }
}

// The ids of a recover reply's `abnormalFileIDs` that the batch asked for.
std::vector<long long> abnormal_of(const Cloud123Response& response,
                                   const std::vector<long long>& batch) {
    std::vector<long long> abnormal;
    // Data that is not an object, or a missing or non-array field, gives no abnormal ids. Entries
    // that are not integers or were not asked for are dropped. For example, batch {1,2} with
    // [2,5,"x"] gives {2}.
    const auto listed =
        response.data.is_object() ? response.data.find("abnormalFileIDs") : response.data.end();
    if (listed == response.data.end() || !listed->is_array()) {
        return abnormal;
    }
    for (const Json& id : *listed) {
        const bool asked = id.is_number_integer() && std::find(batch.begin(), batch.end(),
                                                               id.get<long long>()) != batch.end();
        if (asked) {
            abnormal.push_back(id.get<long long>());
        }
    }
    return abnormal;
}

// The entries the reports and removals consider: files outside the recycle bin.
std::vector<Cloud123FileInfo> live_files(const std::vector<Json>& listing) {
    std::vector<Cloud123FileInfo> files;
    for (const Json& entry : listing) {
        Cloud123FileInfo file(entry);
        if (file.is_live_file()) {
            files.push_back(std::move(file));
        }
    }
    return files;
}

// name -> etag -> ids, each level in the order its keys first appear.
using Groups = OrderedMap<std::vector<long long>>;
using Report = OrderedMap<Groups>;

// `operator[]` creates a missing name or etag level. Ids follow the order the files are added.
void add_file(Report& report, const Cloud123FileInfo& file) {
    report[file.filename][file.etag].push_back(file.fileId);
}

// Counts ids across all etags of one name. A name with etag a:[5] and etag b:[3] counts 2 and is
// reported as repeated, even though no single etag repeats.
std::size_t entry_count(const Groups& groups) {
    std::size_t count = 0;
    for (const auto& [etag, ids] : groups) {
        count += ids.size();
    }
    return count;
}

}  // namespace

Task<std::vector<Json>> ICloud123::get_all_file() {
    std::vector<Json> files;
    std::set<long long> asked;
    // Cursor 0 asks for the first page.
    long long last_file_id = 0;
    while (true) {
        const std::optional<Cloud123Response> page =
            co_await APICloud123::get_file_list(kPageSize, last_file_id);
        if (!page) {
            // A partial listing would pass for the whole folder.
            throw Cloud123Error(
                "ICloud123.get_all_file | a page stayed rate limited | lastFileId:" +
                std::to_string(last_file_id));
        }
        // Every entry is kept as raw JSON, so folders and trashed entries stay in the result.
        for (const Cloud123FileInfo& entry : page->file_list()) {
            files.push_back(entry.json());
        }
        // The -1 check comes before `check_progress`, so the final cursor ends the listing instead
        // of raising.
        last_file_id = page->last_file_id();
        if (last_file_id == kLastPage) {
            co_return files;
        }
        check_progress(last_file_id, asked);
        // The pause falls only between pages, never after the last one.
        co_await async_sleep(kPagePause);
    }
}

Task<void> ICloud123::move_file_to_trash(std::vector<long long> del_ids, std::size_t step,
                                         Moved moved) {
    // Unlike the history-folder path, a batch here is not split by id when refused. `moved`
    // receives 0 as the target for the trash.
    std::function<Task<void>(std::vector<long long>)> send =
        [moved](std::vector<long long> batch) -> Task<void> {
        const std::optional<Cloud123Response> response =
            co_await APICloud123::move_file_to_trash(batch);
        if (response && moved) {
            co_await moved(std::move(batch), 0);
        }
    };
    co_await in_batches(std::move(del_ids), step, std::move(send));
}

Task<void> ICloud123::move_file_to_custom_history_dir(std::vector<long long> del_ids,
                                                      long long toParentFileId, std::size_t step,
                                                      Moved moved) {
    std::function<Task<void>(std::vector<long long>)> send =
        [toParentFileId, moved](std::vector<long long> batch) -> Task<void> {
        co_await move_batch(std::move(batch), toParentFileId, moved);
    };
    co_await in_batches(std::move(del_ids), step, std::move(send));
}

Task<void> ICloud123::delete_files(std::vector<long long> del_ids, Moved moved) {
    // An id of 0 means no history folder is configured, so the files go to the trash.
    const long long history_dir_id = Cloud123Config::instance().history_dir_id;
    // The count is taken before `del_ids` is moved from. The log therefore shows how many ids were
    // asked for, not how many moved.
    const std::size_t amount = del_ids.size();
    if (history_dir_id != 0) {
        co_await move_file_to_custom_history_dir(std::move(del_ids), history_dir_id, kRemovalStep,
                                                 std::move(moved));
    } else {
        co_await move_file_to_trash(std::move(del_ids), kRemovalStep, std::move(moved));
    }
    logger()->info("ICloud123.delete_files | quantity_deleted:" + std::to_string(amount));
}

Task<void> ICloud123::recover_files(std::vector<long long> ids, Recovered recovered) {
    std::function<Task<void>(std::vector<long long>)> send =
        [recovered](std::vector<long long> batch) -> Task<void> {
        const std::optional<Cloud123Response> response = co_await APICloud123::recover_file(batch);
        if (!response) {
            co_return;
        }
        // `back` is the batch minus the abnormal ids, kept in batch order. For example, batch
        // {1,2,3} with abnormal {2} gives back {1,3}. `recovered` is called even when `back` is
        // empty.
        std::vector<long long> abnormal = abnormal_of(*response, batch);
        std::vector<long long> back;
        for (const long long id : batch) {
            if (std::find(abnormal.begin(), abnormal.end(), id) == abnormal.end()) {
                back.push_back(id);
            }
        }
        co_await recovered(std::move(back), std::move(abnormal));
    };
    co_await in_batches(std::move(ids), kRecoverStep, std::move(send));
}

Json ICloud123::check_repeat_file(std::vector<Json> ori_info) {
    std::vector<Cloud123FileInfo> files = live_files(ori_info);
    // Sorting by descending id puts the highest id first in each group. A stable sort keeps equal
    // ids in listing order.
    std::stable_sort(
        files.begin(), files.end(),
        [](const Cloud123FileInfo& a, const Cloud123FileInfo& b) { return a.fileId > b.fileId; });
    Report report;
    for (const Cloud123FileInfo& file : files) {
        add_file(report, file);
    }
    Report repeated;
    // Names listed once are left out of the result.
    for (auto& [filename, groups] : report) {
        if (entry_count(groups) > 1) {
            repeated[filename] = std::move(groups);
        }
    }
    return to_json_value(repeated);
}

Json ICloud123::check_no_reference(const std::set<std::string>& siyuan,
                                   const std::vector<Json>& cache) {
    Report report;
    std::size_t amount = 0;
    // Names are matched exactly against `siyuan`. `amount` counts entries, not distinct names.
    for (const Cloud123FileInfo& file : live_files(cache)) {
        if (siyuan.count(file.filename) == 0) {
            add_file(report, file);
            ++amount;
        }
    }
    for (const auto& [filename, groups] : report) {
        logger()->info("ICloud123.check_no_reference | filename:" + filename +
                       " info:" + dump_line(to_json_value(groups)));
    }
    logger()->info("ICloud123.check_no_reference | amount:" + std::to_string(amount));
    return to_json_value(report);
}
