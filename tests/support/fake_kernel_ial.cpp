/*
 * Converts block attributes to and from the kernel's inline attribute list text, and builds block
 * ids and picture Markdown for tests. escape_attr and unescape_attr walk one shared table in
 * opposite directions. render_ial and picture_markdown escape values with that table, and
 * parse_ial undoes it only after the whole list has passed a format check.
 */
#include "support/fake_kernel_ial.h"

#include <regex>
#include <stdexcept>

#include "tools/string.h"

namespace stub {

namespace {

struct Escape {
    const char* plain;
    const char* escaped;
};

// `&` first when escaping and last when unescaping, so that no escape is read twice.
constexpr Escape kEscapes[] = {
    {"&", "&amp;"},  {"<", "&lt;"},   {">", "&gt;"},           {"\"", "&quot;"},
    {"{", "&#123;"}, {"}", "&#125;"}, {"\n", "_esc_newline_"},
};

}  // namespace

std::string escape_attr(const std::string& value) {
    std::string out = value;
    for (const auto& e : kEscapes)
        out = replace_all(out, e.plain, e.escaped);
    return out;
}

std::string unescape_attr(const std::string& value) {
    std::string out = value;
    for (auto e = std::rbegin(kEscapes); e != std::rend(kEscapes); ++e)
        out = replace_all(out, e->escaped, e->plain);
    return out;
}

std::string render_ial(const Attrs& attrs) {
    std::string ial = "{:";
    for (const auto& [name, value] : attrs)
        ial += " " + name + "=\"" + escape_attr(value) + "\"";
    return ial + "}";
}

std::optional<Attrs> parse_ial(const std::string& text) {
    // The whole text must be exactly "{:", then zero or more pairs each led by one space, then
    // "}". A value never holds a raw quote, which escaping guarantees. For example, {: id="x"
    // custom-a="1"} matches, but {:id="x"} does not.
    static const std::regex whole(R"re(\{:(?: [a-z][a-z0-9-]*="[^"]*")*\})re");
    static const std::regex pair(R"re(([a-z][a-z0-9-]*)="([^"]*)")re");
    if (!std::regex_match(text, whole))
        return std::nullopt;
    Attrs attrs;
    // Pairs are read in text order, so a name given twice keeps its last value.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair);
         it != std::sregex_iterator(); ++it)
        attrs[(*it)[1].str()] = unescape_attr((*it)[2].str());
    return attrs;
}

bool is_block_id(const std::string& id) {
    static const std::regex pattern("[0-9]{14}-[0-9a-z]{7}");
    return std::regex_match(id, pattern);
}

std::string block_id(const std::string& tag) {
    // A short tag is padded with '0' to 7 characters, so "ab" gives the random part "ab00000". A
    // tag longer than 7 gets no padding and fails the check below, and so does a tag with
    // upper-case letters.
    std::string id =
        "20240101000000-" + tag + std::string(7 - std::min<std::size_t>(tag.size(), 7), '0');
    if (!is_block_id(id))
        throw std::invalid_argument("not a block id tag: " + tag);
    return id;
}

std::string picture_markdown(const std::string& alt, const std::string& dest,
                             const std::string& title, const std::string& style) {
    std::string out = "![" + replace_all(replace_all(alt, "[", "\\["), "]", "\\]") + "](" + dest;
    if (!title.empty())
        out += " \"" + replace_all(title, "\"", "&quot;") + "\"";
    out += ")";
    if (!style.empty())
        out += "{: style=\"" + escape_attr(style) + "\"}";
    return out;
}

}  // namespace stub
