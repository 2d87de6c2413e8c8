/*
 * Keeps one pending record file per document or database in the record folder. Entries are
 * collected in memory by add(), and save() writes all of them through a batched atomic write.
 * load() reads back what a stopped run left, and take_back() merges the confirmed part of it into
 * the live record and re-adds it, so the next save keeps it. Reads and the removal go through the
 * ordered file queue. The entries are held in a shared Json that the save job also owns.
 */
#include "control/siyuan_pending_record.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>

#include "config/siyuan.h"
#include "control/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("control");
    return named;
}

// Block ids are letters, digits and "-"; any other id (it never reaches a transfer with a real
// kernel) is named by its digest, so that no id can name a path outside the folder.
std::string file_name_of(const std::string& block_id) {
    // An id counts as plain when it is non-empty, at most 64 bytes and made only of letters,
    // digits and "-". "abc-123" names its file directly, while "../x" holds "." and "/" and so is
    // named by "md5-" and the digest. The cast to unsigned char keeps std::isalnum defined for
    // bytes above 0x7F.
    const bool plain = !block_id.empty() && block_id.size() <= 64 &&
                       std::all_of(block_id.begin(), block_id.end(), [](unsigned char c) {
                           return std::isalnum(c) != 0 || c == '-';
                       });
    const std::string key = plain ? block_id : "md5-" + get_file_info(block_id).md5;
    return PendingRecord::file_prefix + key + ".json";
}

}  // namespace

// The path is fixed here from the configured record_path. The save job captures the path and the
// entries pointer, not a copy of the entries.
PendingRecord::PendingRecord(const std::string& block_id, Json empty)
    : path_(path_join(SiyuanConfig::instance().record_path, file_name_of(block_id))),
      entries_(std::make_shared<Json>(std::move(empty))),
      saves_(std::make_shared<BatchedWork>([path = path_, entries = entries_]() -> Task<void> {
          // The job dumps the entries as they are when it runs, so entries added after save() was
          // asked but before the write starts are written too.
          co_await async_write_file_atomic(path, dump_pretty(*entries));
      })) {}

Task<Json> PendingRecord::load() const {
    // The text is shared because the read runs on the queue. It stays empty when no file exists.
    auto text = std::make_shared<std::optional<std::string>>();
    std::function<void()> read = [path = path_, text] {
        if (std::filesystem::exists(path)) {
            *text = read_file(path);
        }
    };
    // In order: after every write and removal asked for before.
    co_await run_in_order(std::move(read));
    // The empty form takes the same Json type as the entries: an object for a document, an array
    // for a database.
    const Json nothing(entries_->type());
    if (!*text) {
        co_return nothing;
    }
    Json found = parse_json(**text, false);
    // Text that does not parse, or that parses to the wrong type (an array in a document's file,
    // say), is logged and treated as absent.
    if (found.is_discarded() || found.type() != nothing.type()) {
        logger()->warn("PendingRecord.load | unreadable pending record ignored | path:{}", path_);
        co_return nothing;
    }
    co_return found;
}

// Each string entry is checked against its block in turn. A confirmed entry goes into the record
// and back into the entries. Anything else is dropped, and because the file is rewritten from the
// entries, it disappears at the next save.
Task<void> PendingRecord::take_back(std::shared_ptr<Json> record) {
    const Json earlier = co_await load();
    for (const auto& [block_id, link] : earlier.items()) {
        if (!link.is_string()) {
            continue;
        }
        const std::string text = link.get<std::string>();
        const bool confirmed = co_await SiyuanControl::_HoldsLink(block_id, text);
        if (confirmed) {
            (*record)[block_id] = text;
            add(block_id, text);
        }
    }
}

Task<void> PendingRecord::take_back(std::shared_ptr<Json> record,
                                    std::shared_ptr<const std::set<std::string>> asset_paths) {
    const Json earlier = co_await load();
    for (const Json& link : earlier) {
        if (!link.is_string()) {
            continue;
        }
        const std::string text = link.get<std::string>();
        // A link already in the record is not added again, so taking back twice adds no
        // duplicates.
        const bool recorded = std::find(record->begin(), record->end(), link) != record->end();
        if (asset_paths->count(text) > 0 && !recorded) {
            record->push_back(text);
            add(text);
        }
    }
}

// This changes memory only; nothing reaches the file before save(). A second link for the same
// block replaces the first.
void PendingRecord::add(const std::string& block_id, const std::string& link) {
    (*entries_)[block_id] = link;
}

// The link is appended even when the array already holds it.
void PendingRecord::add(const std::string& link) {
    entries_->push_back(link);
}

Task<void> PendingRecord::save() const {
    co_await saves_->run();
}

Task<void> PendingRecord::clear() const {
    std::function<void()> remove = [path = path_] { std::filesystem::remove(path); };
    co_await run_in_order(std::move(remove));
}
