#pragma once
// Record entries on their way into the record attribute. Each entry is put into a file of the
// record folder before its note is rewritten, and the file goes once the attribute holds the
// record, so a run that stops in between (killed, or its attribute write refused) forgets
// nothing: the next run on the same document or database finds the file and takes back the
// entries that the notes confirm.
#include <memory>
#include <set>
#include <string>

#include "tools/async.h"
#include "tools/batched_work.h"
#include "tools/json.h"

class PendingRecord {
  public:
    static constexpr const char* file_prefix = "pending_record_";

    // `empty` is the record's empty form: an object (block id -> link) for a document, an array
    // of links for a database.
    PendingRecord(const std::string& block_id, Json empty);

    // Takes back into `record` the entries an earlier run left that the notes confirm: for a
    // document those whose block holds the link now (read from the block itself), for a
    // database the links that are among `asset_paths`, the paths of its assets now. They stay
    // pending, with the entries added later, until clear().
    Task<void> take_back(std::shared_ptr<Json> record);
    Task<void> take_back(std::shared_ptr<Json> record,
                         std::shared_ptr<const std::set<std::string>> asset_paths);
    // Adds an entry to those the next save writes.
    void add(const std::string& block_id, const std::string& link);
    void add(const std::string& link);
    // Writes every entry added so far and waits until the file holds them. Saves asked for while
    // one is written are served together by the next write.
    Task<void> save() const;
    // Removes the file, after every write asked for before.
    Task<void> clear() const;

  private:
    // What an earlier run left; the empty form when there is nothing readable.
    Task<Json> load() const;

    std::string path_;
    // Shared with the writes, which may outlive the record.
    std::shared_ptr<Json> entries_;
    std::shared_ptr<BatchedWork> saves_;
};

using PendingPtr = std::shared_ptr<PendingRecord>;
