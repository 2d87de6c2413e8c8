#include "api/siyuan.h"

#include <fmt/format.h>

#include <utility>

#include "tools/string.h"

namespace {

std::string column(const char* name) {
    return fmt::format("{}.{}", SQLWhere::alias, name);
}

// The type set of the filters holds a single value.
std::string type_in(const char* type) {
    return fmt::format("{} in ({})", column("type"), SQLWhere::literal(type));
}

std::string equals(const char* name, const std::string& value) {
    return fmt::format("{} = {}", column(name), SQLWhere::literal(value));
}

// An attribute value as the kernel stores it inside `ial`.
std::string ial_escaped(const std::string& value) {
    static constexpr std::pair<const char*, const char*> escapes[] = {
        {"&", "&amp;"},  {"<", "&lt;"},   {">", "&gt;"},           {"\"", "&quot;"},
        {"{", "&#123;"}, {"}", "&#125;"}, {"\n", "_esc_newline_"},
    };
    std::string escaped = value;
    for (const auto& [plain, replacement] : escapes) {
        escaped = replace_all(escaped, plain, replacement);
    }
    return escaped;
}

std::string from_where(const std::string& where) {
    return fmt::format("from {} as {} where {}", SQLWhere::table, SQLWhere::alias, where);
}

// Result columns are named explicitly: names of bare expressions are left open by SQL engines.
std::string page(const std::string& columns, const std::string& where, int limit,
                 long long offset) {
    return fmt::format("select {} {} limit {} offset {}", columns, from_where(where), limit,
                       offset);
}

// Ordered by id: the kernel re-inserts an edited block at the end of its table, which would
// move rows between unordered pages while blocks are rewritten or edited during the paging.
std::string page_by_id(const std::string& columns, const std::string& where, int limit,
                       long long offset) {
    return fmt::format("select {} {} order by {} limit {} offset {}", columns, from_where(where),
                       column("id"), limit, offset);
}

}  // namespace

std::string SQLWhere::literal(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        quoted += c;
        if (c == '\'')
            quoted += c;
    }
    return quoted + "'";
}

std::string SQLWhere::paragraphs() {
    // A paragraph without "![" holds no picture reference; the kernel need not send it at all.
    return type_in("p") + and_ + with_picture_reference();
}

std::string SQLWhere::paragraphs_of(const std::string& document_id) {
    return equals("root_id", document_id) + and_ + paragraphs();
}

std::string SQLWhere::block(const std::string& id) {
    return equals("id", id);
}

std::string SQLWhere::documents_with_icon(const std::string& icon) {
    // One literal, so that the icon's own % and _ stay like wildcards.
    return type_in("d") + and_ + column("ial") + " like " +
           literal("%icon=\"" + ial_escaped(icon) + "\"%");
}

std::string SQLWhere::with_picture_reference() {
    // "[" is no wildcard of LIKE.
    return column("markdown") + " like " + literal("%![%");
}

std::string count_statement(const std::string& where) {
    return "select count(*) as total " + from_where(where);
}

std::string paragraph_page_statement(const std::string& where, int limit, long long offset) {
    // The title is the content of the paragraph's document block. A document's pictures are
    // rewritten while its later pages are read.
    const std::string columns =
        fmt::format("{} as id, {} as markdown, (select content from {} where id = {}) as title",
                    column("id"), column("markdown"), SQLWhere::table, column("root_id"));
    return page_by_id(columns, where, limit, offset);
}

std::string markdown_page_statement(const std::string& where, int limit, long long offset) {
    // A row missed here would count as unreferenced.
    return page_by_id(fmt::format("{} as id, {} as markdown", column("id"), column("markdown")),
                      where, limit, offset);
}

std::string id_page_statement(const std::string& where, int limit, long long offset) {
    return page(column("id") + " as id", where, limit, offset);
}

std::string whole_block_statement(const std::string& where) {
    return "select * " + from_where(where);
}
