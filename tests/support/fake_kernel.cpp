#include "support/fake_kernel.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>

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

bool is_column(const std::string& name) {
    return std::any_of(std::begin(kColumns), std::end(kColumns),
                       [&](const Column& c) { return name == c.name; });
}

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
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string escape_ial_value(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    return out;
}

// Attributes in name order; quotes in values escaped so that one value cannot fake another.
std::string render_ial(const std::string& id, const std::string& updated, const Json& attrs) {
    std::map<std::string, std::string> sorted{{"id", id}};
    if (!updated.empty())
        sorted["updated"] = updated;
    for (const auto& [name, value] : attrs.items())
        sorted[name] = value.get<std::string>();
    std::string ial = "{:";
    for (const auto& [name, value] : sorted)
        ial += " " + name + "=\"" + escape_ial_value(value) + "\"";
    return ial + "}";
}

Response kernel_reply(int code, const std::string& msg, const Json& data) {
    return json_response(Json{{"code", code}, {"msg", msg}, {"data", data}}.dump());
}

Response not_found() {
    Response r;
    r.status = 404;
    r.body = "404 page not found";
    return r;
}

}  // namespace

// The `blocks` table in an in-memory SQLite database. Callers hold the kernel's mutex.
class FakeKernel::Database {
  public:
    Database() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot open an in-memory database");
        }
        query(create_table_statement());
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Rows of one statement as sent, keyed by column name in column order.
    Json query(const std::string& sql) {
        const char* tail = nullptr;
        auto stmt = prepare(sql, &tail);
        if (std::any_of(tail, sql.data() + sql.size(),
                        [](unsigned char c) { return !std::isspace(c) && c != ';'; }))
            throw std::runtime_error("one statement at a time");
        Json rows = Json::array();
        while (step(stmt.get())) {
            Json row = Json::object();
            for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
                row[std::string(sqlite3_column_name(stmt.get(), i))] = column_value(stmt.get(), i);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void insert(const Json& row) {
        std::string names, marks;
        for (const auto& [name, value] : row.items()) {
            if (!is_column(name))
                throw std::invalid_argument("blocks has no column " + name);
            names += (names.empty() ? "" : ", ") + name;
            marks += marks.empty() ? "?" : ", ?";
        }
        auto stmt = prepare("insert into blocks (" + names + ") values (" + marks + ")");
        int index = 1;
        for (const auto& [name, value] : row.items())
            bind_value(stmt.get(), index++, value);
        step(stmt.get());
    }

    void set_text(const std::string& id, const std::string& column, const std::string& value) {
        auto stmt = prepare("update blocks set " + column + " = ? where id = ?");
        bind_value(stmt.get(), 1, value);
        bind_value(stmt.get(), 2, id);
        step(stmt.get());
    }

    std::optional<std::string> text(const std::string& id, const std::string& column) {
        auto stmt = prepare("select " + column + " from blocks where id = ?");
        bind_value(stmt.get(), 1, id);
        if (!step(stmt.get()))
            return std::nullopt;
        return column_value(stmt.get(), 0).get<std::string>();
    }

  private:
    StatementPtr prepare(const std::string& sql, const char** tail = nullptr) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, tail) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        if (raw == nullptr)
            throw std::runtime_error("empty statement");
        return {raw, &sqlite3_finalize};
    }

    // True while a row is ready.
    bool step(sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rc == SQLITE_ROW;
    }

    sqlite3* db_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Toast& toast) {
    return out << (toast.error ? "error toast " : "toast ") << Json(toast.msg).dump() << " ("
               << toast.timeout << " ms)";
}

std::ostream& operator<<(std::ostream& out, const BlockUpdate& update) {
    return out << "update " << update.id << " " << update.data_type << " "
               << Json(update.data).dump();
}

FakeKernel::FakeKernel()
    : db_(std::make_unique<Database>()),
      server_([this](const Request& request) { return handle(request); }) {}

FakeKernel::~FakeKernel() = default;

std::string FakeKernel::base_url() const {
    return server_.base_url();
}

void FakeKernel::add_block(const Json& row) {
    std::lock_guard lock(mutex_);
    db_->insert(row);
    if (!row.contains("ial"))
        refresh_ial(row.value("id", ""));
}

void FakeKernel::add_document(const std::string& id, const std::string& title) {
    add_block({{"id", id}, {"root_id", id}, {"type", "d"}, {"content", title}});
}

void FakeKernel::add_paragraph(const std::string& id, const std::string& root_id,
                               const std::string& markdown) {
    add_block({{"id", id},
               {"parent_id", root_id},
               {"root_id", root_id},
               {"type", "p"},
               {"markdown", markdown}});
}

void FakeKernel::set_attrs(const std::string& id, const Json& attrs) {
    std::lock_guard lock(mutex_);
    merge_attrs(id, attrs);
}

Json FakeKernel::attrs(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return attrs_of(id);
}

std::string FakeKernel::markdown(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto text = db_->text(id, "markdown");
    if (!text)
        throw std::out_of_range("no block " + id);
    return *text;
}

std::vector<std::string> FakeKernel::statements() const {
    std::lock_guard lock(mutex_);
    return statements_;
}

std::vector<Toast> FakeKernel::toasts() const {
    std::lock_guard lock(mutex_);
    return toasts_;
}

std::vector<BlockUpdate> FakeKernel::updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
}

std::vector<Request> FakeKernel::requests() const {
    return server_.requests();
}

void FakeKernel::clear_history() {
    {
        std::lock_guard lock(mutex_);
        statements_.clear();
        toasts_.clear();
        updates_.clear();
    }
    server_.clear_requests();
}

void FakeKernel::reset() {
    {
        std::lock_guard lock(mutex_);
        db_->query("delete from blocks");
        attrs_.clear();
        scripted_.clear();
    }
    clear_history();
}

void FakeKernel::answer_with(Response reply, const std::string& path) {
    std::lock_guard lock(mutex_);
    scripted_[path] = std::move(reply);
}

void FakeKernel::answer_normally() {
    std::lock_guard lock(mutex_);
    scripted_.clear();
}

Response FakeKernel::handle(const Request& request) {
    using Call = Json (*)(FakeKernel&, const Json&);
    static const std::map<std::string, Call> calls = {
        {"/api/query/sql", [](FakeKernel& k, const Json& b) { return k.query_sql(b); }},
        {"/api/attr/getBlockAttrs",
         [](FakeKernel& k, const Json& b) { return k.get_block_attrs(b); }},
        {"/api/attr/setBlockAttrs",
         [](FakeKernel& k, const Json& b) { return k.set_block_attrs(b); }},
        {"/api/block/updateBlock", [](FakeKernel& k, const Json& b) { return k.update_block(b); }},
        {"/api/notification/pushMsg",
         [](FakeKernel& k, const Json& b) { return k.push_toast(b, false); }},
        {"/api/notification/pushErrMsg",
         [](FakeKernel& k, const Json& b) { return k.push_toast(b, true); }},
    };
    std::lock_guard lock(mutex_);
    if (const Response* scripted = scripted_reply(request.path))
        return *scripted;
    const auto call = calls.find(request.path);
    if (request.method != "POST" || call == calls.end())
        return not_found();
    try {
        return kernel_reply(0, "", call->second(*this, Json::parse(request.body)));
    } catch (const std::exception& e) {
        return kernel_reply(-1, e.what(), nullptr);
    }
}

const Response* FakeKernel::scripted_reply(const std::string& path) const {
    auto found = scripted_.find(path);
    if (found == scripted_.end())
        found = scripted_.find("");
    return found == scripted_.end() ? nullptr : &found->second;
}

Json FakeKernel::query_sql(const Json& body) {
    const auto& stmt = body.at("stmt").get_ref<const std::string&>();
    statements_.push_back(stmt);
    return db_->query(stmt);
}

Json FakeKernel::get_block_attrs(const Json& body) {
    return attrs_of(body.at("id").get<std::string>());
}

Json FakeKernel::set_block_attrs(const Json& body) {
    merge_attrs(body.at("id").get<std::string>(), body.at("attrs"));
    return nullptr;
}

Json FakeKernel::update_block(const Json& body) {
    BlockUpdate update{body.at("id").get<std::string>(), body.at("dataType").get<std::string>(),
                       body.at("data").get<std::string>()};
    db_->set_text(update.id, "markdown", update.data);
    updates_.push_back(std::move(update));
    return nullptr;
}

Json FakeKernel::push_toast(const Json& body, bool error) {
    toasts_.push_back({body.at("msg").get<std::string>(), body.at("timeout").get<int>(), error});
    return nullptr;
}

Json FakeKernel::attrs_of(const std::string& id) const {
    const auto found = attrs_.find(id);
    return found == attrs_.end() ? Json::object() : found->second;
}

void FakeKernel::merge_attrs(const std::string& id, const Json& attrs) {
    if (!attrs.is_object() ||
        !std::all_of(attrs.begin(), attrs.end(), [](const Json& v) { return v.is_string(); }))
        throw std::invalid_argument("attrs must map names to text");
    attrs_.try_emplace(id, Json::object()).first->second.update(attrs);
    refresh_ial(id);
}

// Blocks that are not in the table (yet) keep their attributes only here.
void FakeKernel::refresh_ial(const std::string& id) {
    const auto updated = db_->text(id, "updated");
    if (updated)
        db_->set_text(id, "ial", render_ial(id, *updated, attrs_of(id)));
}

}  // namespace stub
