/*
 * Guards and performs the move of selected files out of the cloud upload folder. The checks
 * begin(), wait_for_index() and require_read() end a clean-up by raising through refuse(), which
 * logs every line, toasts only outside a dry run and throws CleanUpRefused carrying the first
 * line. plan() keeps only the selected ids that a listing shows as live files of the folder, and
 * shown() renders a plan without moving anything. carry_out() hands delete_files a callback that
 * journals each batch and records its ids. It then rewrites the cache files from the listing minus
 * those ids, even when the move raised, and raises again afterwards.
 */
#include "action/remote_clean_up.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "action/remote.h"
#include "action/remote_journal.h"
#include "api/siyuan.h"
#include "config/remote.h"
#include "interface/registry.h"
#include "log.h"
#include "model/response.h"

namespace {

// The kernel's index lags its writes by up to 3 s.
constexpr std::chrono::milliseconds kIndexLag{4000};

// These templates use named fields filled through fmt::runtime and fmt::arg, so a field name that
// does not match throws at format time rather than at compile time.
constexpr const char* kRefusedToast = "云盘清理已拒绝: {reason}";
constexpr const char* kRootFolder = "上传目录是云盘根目录, 其中还有其他文件";
constexpr const char* kTransferRunning = "图片传输正在进行, 请在其结束后重试";
constexpr const char* kNotFlushed = "思源未能刷新索引 ({msg})";
constexpr const char* kNotRead = "无法读取{shown} ({reason}), 其中引用的文件可能仍在使用";

const Logger& logger() {
    static const Logger named = get_logger("action_remote");
    return named;
}

// Being a runtime_error, a refusal is also caught by handlers of runtime_error; its message is the
// first log line.
class CleanUpRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The ERROR lines and the error toast (none for a dry run) of a refused clean-up, then the raise
// that ends it.
Task<void> refuse(std::vector<std::string> lines, std::string reason, bool dry_run) {
    for (const std::string& line : lines) {
        logger()->error(line);
    }
    if (!dry_run) {
        std::string toast = fmt::format(fmt::runtime(kRefusedToast), fmt::arg("reason", reason));
        co_await APISiyuan::async_push_err_msg(std::move(toast));
    }
    // Every caller passes at least one line; require_read returns before this when nothing is
    // unread.
    throw CleanUpRefused(lines.front());
}

bool in_folder(const Json& entry, long long folder) {
    const auto parent = entry.find("parentFileId");
    // The parent id must be present, an integer and equal to `folder`; an id stored as a string or
    // a float never matches.
    return Cloud123FileInfo(entry).is_live_file() && parent != entry.end() &&
           parent->is_number_integer() && *parent == folder;
}

}  // namespace

Task<CleanUpGate::Hold> RemoteCleanUp::begin(std::string route, bool dry_run) {
    // A folder id of 0 means the drive's root, and this refusal applies to dry runs too, before
    // they return.
    if (Cloud123Config::instance().dir_id == 0) {
        std::vector<std::string> lines = {
            "ActionRemote.del_repeat | refused, the upload folder is the drive's root | dir_id:0"};
        co_await refuse(std::move(lines), kRootFolder, dry_run);
    }
    // A dry run gets an empty Hold and never waits on the gate.
    if (dry_run) {
        co_return CleanUpGate::Hold();
    }
    std::optional<CleanUpGate::Hold> hold = co_await CleanUpGate::clean_up();
    if (!hold) {
        std::vector<std::string> lines = {
            "ActionRemote.clean_up | refused, a transfer is running | route:" + route};
        co_await refuse(std::move(lines), kTransferRunning, false);
    }
    // refuse() always throws, so *hold is reached only when the gate gave a hold.
    co_return std::move(*hold);
}

Task<void> RemoteCleanUp::wait_for_index(std::string route, bool dry_run) {
    // An empty reply falls through to the time-based wait below.
    const std::optional<Json> flushed = co_await APISiyuan::flush_transaction();
    if (flushed) {
        // A present reply can still be a refusal; without one the index is current and the call
        // returns at once.
        const std::optional<KernelRefusal> refusal = APISiyuan::flush_refusal(*flushed);
        if (refusal) {
            std::vector<std::string> lines = {
                "ActionRemote.clean_up | refused, the kernel did not flush its index | route:" +
                route + " code:" + refusal->code + " msg:" + refusal->msg};
            std::string reason =
                fmt::format(fmt::runtime(kNotFlushed), fmt::arg("msg", refusal->msg));
            co_await refuse(std::move(lines), std::move(reason), dry_run);
        }
        co_return;
    }
    const auto last_write = APISiyuan::last_write();
    const auto now = std::chrono::steady_clock::now();
    // No recorded write, or one at least 4 s old, needs no wait.
    if (!last_write || *last_write + kIndexLag <= now) {
        co_return;
    }
    // For a last write 1250 ms ago the wait is 4000 - 1250 = 2750 ms; rounding up keeps the sleep
    // from ending before the lag has passed.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*last_write + kIndexLag - now);
    logger()->info("ActionRemote.clean_up | waiting for the index | route:" + route +
                   " milliseconds:" + std::to_string(wait.count()));
    co_await async_sleep(wait);
}

Task<void> RemoteCleanUp::require_read(std::vector<UnreadNotes> unread, std::string route,
                                       bool dry_run) {
    if (unread.empty()) {
        co_return;
    }
    std::vector<std::string> lines;
    std::string reasons;
    for (const UnreadNotes& notes : unread) {
        lines.push_back("ActionRemote.clean_up | refused, notes not read | route:" + route + " " +
                        notes.what + " reason:" + notes.reason);
        // Each part of the notes gets its own ERROR line, but their reasons are joined with "; "
        // into a single toast.
        reasons += (reasons.empty() ? "" : "; ") + fmt::format(fmt::runtime(kNotRead),
                                                               fmt::arg("shown", notes.shown),
                                                               fmt::arg("reason", notes.reason));
    }
    co_await refuse(std::move(lines), std::move(reasons), dry_run);
}

void RemoteCleanUp::warn_unread(const std::vector<UnreadNotes>& unread, const std::string& route) {
    for (const UnreadNotes& notes : unread) {
        logger()->warn(
            "ActionRemote.report | notes not read, the report may list files they use "
            "| route:" +
            route + " " + notes.what + " reason:" + notes.reason);
    }
}

// Lists through the end point directly and writes no cache file.
Task<std::vector<Json>> RemoteCleanUp::fresh_listing(EndPoint remote) {
    std::vector<Json> files = co_await EndPointMap(remote).get_all_file();
    co_return files;
}

CleanUpPlan RemoteCleanUp::plan(std::string route, EndPoint remote,
                                const std::vector<long long>& selection,
                                std::vector<Json> listing) {
    CleanUpPlan plan;
    plan.route = std::move(route);
    plan.remote = remote;
    plan.time = journal_time(std::chrono::system_clock::now());
    plan.folder = Cloud123Config::instance().dir_id;
    // emplace keeps the first entry when the listing repeats a fileId.
    std::map<long long, const Json*> listed;
    for (const Json& entry : listing) {
        listed.emplace(Cloud123FileInfo(entry).fileId, &entry);
    }
    std::set<long long> taken;
    // A repeated selected id is taken once, so plan.files follows the order of first selection.
    for (const long long id : selection) {
        if (!taken.insert(id).second) {
            continue;
        }
        const auto found = listed.find(id);
        // An id that the listing lacks, or that is not a live file directly in the folder, is
        // dropped with a warning, so the plan only holds files just seen there.
        if (found == listed.end() || !in_folder(*found->second, plan.folder)) {
            logger()->warn(
                "ActionRemote.clean_up | not a file of the upload folder, left alone | "
                "file_id:" +
                std::to_string(id));
            continue;
        }
        plan.files.push_back(*found->second);
    }
    // plan.files holds copies, so moving the listing afterwards leaves them intact.
    plan.listing = std::move(listing);
    return plan;
}

Task<void> RemoteCleanUp::carry_out(CleanUpPlan plan) {
    // Shared pointers let this frame see, after delete_files returns, what every copy of the
    // callback recorded.
    auto entries = std::make_shared<std::map<long long, Json>>();
    std::vector<long long> ids;
    for (const Json& file : plan.files) {
        const long long id = Cloud123FileInfo(file).fileId;
        ids.push_back(id);
        entries->emplace(id, file);
    }
    auto moved = std::make_shared<std::set<long long>>();
    IBase::Moved journal = [entries, moved, time = plan.time, route = plan.route,
                            remote = plan.remote, folder = plan.folder](
                               std::vector<long long> batch, long long to) -> Task<void> {
        std::vector<Json> taken;
        for (const long long id : batch) {
            moved->insert(id);
            // at() throws for a batch id that is not in the plan.
            taken.push_back(entries->at(id));
        }
        const Json line = DeletionJournal::line(time, route, remote, folder, to, taken);
        co_await DeletionJournal::append(line);
    };
    // The failure is kept so that the cache still drops the files that did move before the error
    // goes on.
    std::exception_ptr failure;
    try {
        co_await EndPointMap(EndPoint::CLOUD_123).delete_files(std::move(ids), journal);
    } catch (...) {
        failure = std::current_exception();
    }
    std::vector<Json> kept;
    // Entries are moved out of plan.listing, which this call owns by value.
    for (Json& entry : plan.listing) {
        if (moved->count(Cloud123FileInfo(entry).fileId) == 0) {
            kept.push_back(std::move(entry));
        }
    }
    // A line with no files and destination 0 still puts a clean-up that moved nothing into the
    // journal.
    if (moved->empty()) {
        // Nothing to undo, but the clean-up is on record.
        const Json line =
            DeletionJournal::line(plan.time, plan.route, plan.remote, plan.folder, 0, {});
        co_await DeletionJournal::append(line);
    }
    // save_cache() also rewrites the name-to-etag file from the kept entries.
    co_await ActionRemote::save_cache(plan.remote, kept);
    logger()->info("ActionRemote.clean_up | moved | route:" + plan.route + " time:" + plan.time +
                   " amount:" + std::to_string(moved->size()) +
                   " planned:" + std::to_string(plan.files.size()));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Json RemoteCleanUp::shown(const CleanUpPlan& plan) {
    // A history id of 0 means no history folder, so the files are shown going to "trash".
    const long long history = Cloud123Config::instance().history_dir_id;
    Json files = Json::array();
    for (const Json& file : plan.files) {
        const Cloud123FileInfo info(file);
        files.push_back({{"fileId", info.fileId},
                         {"filename", file.value("filename", "")},
                         {"etag", file.value("etag", "")}});
    }
    return {{"route", plan.route},
            {"folder", plan.folder},
            {"to", history != 0 ? Json(history) : Json(DeletionJournal::trash)},
            {"files", std::move(files)}};
}
