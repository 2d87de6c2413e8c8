/*
 * Holds the kernel's blocks table in an in-memory SQLite database and runs statements on it as the
 * kernel does. The constructor creates the table from the column list. put replaces a row by
 * deleting and then inserting it. query checks that its text is one statement, adds a LIMIT where
 * the kernel would, and hands it to run. run turns each result row into a JSON object whose
 * members are sorted by column name. Every SQLite failure becomes a std::runtime_error carrying
 * SQLite's message.
 */
#include "support/fake_kernel_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

namespace stub {

namespace {

struct Column {
    const char* name;
    bool integer;
};

// The kernel's columns, in its order.
constexpr Column kColumns[] = {
    {"id", false},       {"parent_id", false}, {"root_id", false}, {"hash", false},
    {"box", false},      {"path", false},      {"hpath", false},   {"name", false},
    {"alias", false},    {"memo", false},      {"tag", false},     {"content", false},
    {"fcontent", false}, {"markdown", false},  {"length", true},   {"type", false},
    {"subtype", false},  {"ial", false},       {"sort", true},     {"created", false},
    {"updated", false},
};

// The table declares no key. Because put deletes before it inserts, a rewritten row gets a new
// rowid after all the others.
std::string create_table_statement() {
    std::string sql;
    for (const auto& c : kColumns) {
        sql += sql.empty() ? "create table blocks (" : ", ";
        sql += std::string(c.name) + (c.integer ? " integer default 0" : " text default ''");
    }
    return sql + ")";
}

using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Json column_value(sqlite3_stmt* stmt, int index) {
    switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt, index);
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, index);
        case SQLITE_NULL:
            return nullptr;
        // TEXT and BLOB values both land here and are read as text with their byte length, so
        // embedded zero bytes are kept.
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            return std::string(text, sqlite3_column_bytes(stmt, index));
        }
    }
}

// Integers stay integers; everything else must be text (a typo in a test's row fails loudly).
void bind_value(sqlite3_stmt* stmt, int index, const Json& value) {
    if (value.is_number_integer()) {
        sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        return;
    }
    const auto& text = value.get_ref<const std::string&>();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. This matters because erase binds a temporary
    // Json built from its id, and that text is gone once this call returns.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

StatementPtr prepare(sqlite3* db, const std::string& sql, const char** tail = nullptr) {
    sqlite3_stmt* raw = nullptr;
    // When `tail` is given, it is left pointing just past the first statement in `sql`.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, tail) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // A text with no statement in it, such as only white space, succeeds but yields no statement
    // handle.
    if (raw == nullptr)
        throw std::runtime_error("empty statement");
    return {raw, &sqlite3_finalize};
}

// True while a row is ready.
bool step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return rc == SQLITE_ROW;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The words of a statement outside its literals and parentheses, lower-cased.
std::vector<std::string> top_level_words(const std::string& sql) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    int depth = 0;
    // Inside a literal, every character is skipped until the same quote comes back, so a doubled
    // quote closes and reopens it. Characters inside parentheses never form words, so "select *
    // from (select 1 limit 2)" yields only "select" and "from".
    for (const char c : sql) {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            continue;
        }
        const bool word_char = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        if (word_char && depth == 0) {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(lower(word));
        word.clear();
        if (c == '\'' || c == '"')
            quote = c;
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    }
    if (!word.empty())
        words.push_back(lower(word));
    return words;
}

// The kernel rewrites a SELECT without LIMIT to one with its search limit.
std::string with_limit(const std::string& stmt, int limit) {
    const auto words = top_level_words(stmt);
    if (words.empty() || words.front() != "select" ||
        std::find(words.begin(), words.end(), "limit") != words.end())
        return stmt;
    std::string sql = stmt;
    // Trailing white space and semicolons are removed first so the clause does not land after a
    // ';'. With limit 5, "SELECT id FROM blocks;\n" becomes "SELECT id FROM blocks LIMIT 5". A
    // statement led by any other word, such as WITH, is returned unchanged.
    while (!sql.empty() &&
           (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
        sql.pop_back();
    return sql + " LIMIT " + std::to_string(limit);
}

}  // namespace

BlockIndex::BlockIndex() {
    // SQLite can hand back a handle even when opening fails, so the handle is closed before
    // throwing.
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("cannot open an in-memory database");
    }
    run(create_table_statement());
}

BlockIndex::~BlockIndex() {
    sqlite3_close(db_);
}

bool BlockIndex::is_column(const std::string& name) {
    return std::any_of(std::begin(kColumns), std::end(kColumns),
                       [&](const Column& c) { return name == c.name; });
}

Json BlockIndex::query(const std::string& stmt, int limit) {
    const char* tail = nullptr;
    // This prepared statement only finds where the first statement ends and is finalized at once.
    // A syntax error surfaces here as std::runtime_error.
    prepare(db_, stmt, &tail);
    if (std::any_of(tail, stmt.data() + stmt.size(),
                    [](unsigned char c) { return !std::isspace(c) && c != ';'; }))
        throw NotSingleStatement("SQL statement is not single");
    return run(with_limit(stmt, limit));
}

void BlockIndex::put(const std::string& id, const Json& row) {
    erase(id);
    std::string names, marks;
    // Each name is checked against the column list before it is spliced into the SQL text. An
    // empty row produces "()" lists, which SQLite rejects.
    for (const auto& [name, value] : row.items()) {
        if (!is_column(name))
            throw std::invalid_argument("blocks has no column " + name);
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
    }
    auto insert = prepare(db_, "insert into blocks (" + names + ") values (" + marks + ")");
    int index = 1;
    // This loop uses the same items() order as the one above, so each value meets its own
    // placeholder.
    for (const auto& [name, value] : row.items())
        bind_value(insert.get(), index++, value);
    step(db_, insert.get());
}

void BlockIndex::erase(const std::string& id) {
    auto remove = prepare(db_, "delete from blocks where id = ?");
    bind_value(remove.get(), 1, id);
    step(db_, remove.get());
}

void BlockIndex::clear() {
    run("delete from blocks");
}

Json BlockIndex::run(const std::string& sql) {
    auto stmt = prepare(db_, sql);
    Json rows = Json::array();
    while (step(db_, stmt.get())) {
        // A std::map orders the members by column name. If a result repeats a column name, only
        // the last value is kept.
        std::map<std::string, Json> sorted;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
            sorted[sqlite3_column_name(stmt.get(), i)] = column_value(stmt.get(), i);
        Json row = Json::object();
        for (auto& [name, value] : sorted)
            row[name] = std::move(value);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace stub
