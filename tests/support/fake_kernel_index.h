#pragma once
// The kernel's `blocks` table in an in-memory SQLite database: its columns, its row order (a
// rewritten row moves to the end), and statements run as the kernel runs them.
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/json.h"

struct sqlite3;

namespace stub {

// A text holding more than one statement.
struct NotSingleStatement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BlockIndex {
  public:
    BlockIndex();
    ~BlockIndex();
    BlockIndex(const BlockIndex&) = delete;
    BlockIndex& operator=(const BlockIndex&) = delete;

    static bool is_column(const std::string& name);

    // Rows of one statement; a SELECT without a LIMIT of its own gets `LIMIT <limit>`. Members
    // of each row in name order, as Go writes a map. Throws NotSingleStatement, or
    // std::runtime_error with SQLite's text when the statement fails.
    Json query(const std::string& stmt, int limit);
    // Removes the block's row and appends `row` (members are column names).
    void put(const std::string& id, const Json& row);
    void erase(const std::string& id);
    void clear();

  private:
    Json run(const std::string& sql);

    sqlite3* db_ = nullptr;
};

}  // namespace stub
