/*
 * Reads Markdown picture references of the form ![alt](destination "title") and gives their byte
 * offsets, the raw destination, and the unescaped alt and title. read_picture_references scans the
 * text, skipping escapes and code spans, and hands each "![" to reference_at. reference_at chains
 * alt_end, a destination reader and title_end; each of these gives nothing at a line end or a
 * missing closer, so a broken reference reads as plain text. The file also collects asset links
 * from a database view and from a document's node tree, percent-decodes links, and tests web links
 * for a host, for forbidden characters and for balanced parentheses.
 */
#include "entity/picture_reference.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

#include "define/siyuan.h"
#include "tools/string.h"

namespace {

// The kernel's Markdown export writes a double quote of a title this way.
constexpr std::string_view kQuoteEntity = "&quot;";

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// The four ranges are exactly the ASCII punctuation: "!" to "/", ":" to "@", "[" to the backtick,
// and "{" to "~".
bool is_ascii_punctuation(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// True when a backslash at `at` escapes the character after it.
bool escapes_next(std::string_view text, std::size_t at) {
    // Only punctuation can be escaped, so "\a" stays a backslash followed by "a".
    return text[at] == '\\' && at + 1 < text.size() && is_ascii_punctuation(text[at + 1]);
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    return at;
}

// Backslash escapes resolved, then the export's &quot;.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // "a\]b" becomes "a]b". A backslash at the very end, or before a non-punctuation
        // character, is kept.
        if (escapes_next(text, at)) {
            ++at;
        }
        out += text[at];
    }
    return replace_all(out, kQuoteEntity, "\"");
}

// Where a code span opened by the backticks at `open` ends; just after those backticks when no
// run of the same length closes it (they are then plain text).
std::size_t after_code_span(std::string_view text, std::size_t open) {
    // find_first_not_of gives npos when the run reaches the end, and min clamps that to the size.
    // For "``a`b``" the opening run has length 2; the single backtick at 3 is skipped, and the
    // pair at 5 closes the span, giving 7.
    const std::size_t run_end = std::min(text.find_first_not_of('`', open), text.size());
    const std::size_t length = run_end - open;
    std::size_t at = run_end;
    while (true) {
        const std::size_t start = text.find('`', at);
        if (start == std::string_view::npos) {
            // With no closer, only the opening run is passed over, and scanning resumes just after
            // it.
            return run_end;
        }
        const std::size_t stop = std::min(text.find_first_not_of('`', start), text.size());
        if (stop - start == length) {
            return stop;
        }
        at = stop;
    }
}

// The "]" that balances the "[" just before `at`.
std::optional<std::size_t> alt_end(std::string_view text, std::size_t at) {
    // Nested brackets are counted, so "![a[b]c](x)" has the alt "a[b]c". Escaped brackets do not
    // count, and the alt may not span a line.
    int depth = 0;
    for (; at < text.size(); ++at) {
        if (escapes_next(text, at)) {
            ++at;
            continue;
        }
        const char c = text[at];
        if (is_line_end(c)) {
            return std::nullopt;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth == 0) {
                return at;
            }
            --depth;
        }
    }
    return std::nullopt;
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;  // where reading goes on after the destination
};

// `<dest>`, with `at` on the "<".
std::optional<Span> bracketed_destination(std::string_view text, std::size_t at) {
    // A second "<" or a line end rejects the destination, and an escaped ">" does not close it.
    // The span excludes both brackets, and reading resumes after ">".
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (escapes_next(text, i)) {
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '<' || is_line_end(c)) {
            return std::nullopt;
        }
        if (c == '>') {
            return Span{at + 1, i, i + 1};
        }
    }
    return std::nullopt;
}

// A destination without brackets: raw spaces belong to it unless a title or the closing ")"
// follows them; parentheses must balance.
std::optional<Span> plain_destination(std::string_view text, std::size_t at) {
    // An unescaped ")" at depth 0 ends the destination: for "a(b)c)" the inner pair balances and
    // the last ")" closes, giving "a(b)c". In "my pic.png)" the space is followed by "p", so the
    // space stays in the destination. In "x.png "t")" the destination ends at the space.
    int depth = 0;
    std::size_t i = at;
    while (i < text.size()) {
        if (escapes_next(text, i)) {
            i += 2;
            continue;
        }
        const char c = text[i];
        if (is_line_end(c)) {
            return std::nullopt;
        }
        if (c == ')' && depth == 0) {
            return Span{at, i, i};
        }
        if (is_space(c)) {
            const std::size_t after = skip_spaces(text, i);
            const bool closes = after < text.size() && depth == 0 &&
                                (text[after] == '"' || text[after] == '\'' || text[after] == ')');
            if (closes) {
                return Span{at, i, i};
            }
            i = after;
            continue;
        }
        // Depth never goes below zero, because a ")" at depth 0 has already returned.
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        ++i;
    }
    return std::nullopt;
}

// Just after the closing quote of the title that opens at `at`.
std::optional<std::size_t> title_end(std::string_view text, std::size_t at) {
    // The title closes only on the quote that opened it, so the other kind of quote inside it is
    // kept.
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (escapes_next(text, i)) {
            ++i;
            continue;
        }
        if (is_line_end(text[i])) {
            return std::nullopt;
        }
        if (text[i] == quote) {
            return i + 1;
        }
    }
    return std::nullopt;
}

// The reference whose "![" stands at `open`, when it is one.
std::optional<PictureReference> reference_at(std::string_view text, std::size_t open) {
    const std::optional<std::size_t> close_alt = alt_end(text, open + 2);
    // The "(" must follow the "]" directly; "![a] (x)" is not a reference.
    if (!close_alt || *close_alt + 1 >= text.size() || text[*close_alt + 1] != '(') {
        return std::nullopt;
    }
    // Spaces after "(" are allowed. "![a]()" gives an empty destination, because ")" closes at
    // once.
    std::size_t at = skip_spaces(text, *close_alt + 2);
    if (at >= text.size()) {
        return std::nullopt;
    }
    const std::optional<Span> dest =
        text[at] == '<' ? bracketed_destination(text, at) : plain_destination(text, at);
    if (!dest) {
        return std::nullopt;
    }
    PictureReference found;
    found.begin = open;
    found.dest_begin = dest->begin;
    found.dest_end = dest->end;
    found.alt = unescaped(text.substr(open + 2, *close_alt - open - 2));
    // The destination is kept raw; its escapes are not resolved, unlike those of the alt and the
    // title.
    found.destination = std::string(text.substr(dest->begin, dest->end - dest->begin));
    at = skip_spaces(text, dest->next);
    // A title needs at least one space before it. In "![a](<x>"t")" the quote is therefore no
    // title, and the ")" test below fails.
    const bool titled =
        at > dest->next && at < text.size() && (text[at] == '"' || text[at] == '\'');
    if (titled) {
        const std::optional<std::size_t> end = title_end(text, at);
        if (!end) {
            return std::nullopt;
        }
        // Both quotes are excluded: the length is the closing position minus the opening one,
        // minus one.
        found.title = unescaped(text.substr(at + 1, *end - at - 2));
        at = skip_spaces(text, *end);
    }
    // Spaces may stand before the closing ")", but anything else rejects the whole reference.
    if (at >= text.size() || text[at] != ')') {
        return std::nullopt;
    }
    found.end = at + 1;
    return found;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_valid_utf8(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

bool starts_with_no_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != lower_prefix[i]) {
            return false;
        }
    }
    return true;
}

// What follows "http://" or "https://", or nothing for another kind of link.
std::optional<std::string_view> after_web_scheme(std::string_view link) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (starts_with_no_case(link, scheme)) {
            return link.substr(scheme.size());
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<PictureReference> read_picture_references(std::string_view text) {
    std::vector<PictureReference> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Whatever character follows a backslash is passed over here. If this runs past the end,
        // the loop condition stops the scan.
        if (c == '\\') {
            at += 2;  // an escaped "!" opens no picture
            continue;
        }
        if (c == '`') {
            at = after_code_span(text, at);
            continue;
        }
        // When no reference forms at this "!", reading moves on by one byte, so a "![" later
        // inside the would-be alt can still be found.
        if (c == '!' && at + 1 < text.size() && text[at + 1] == '[') {
            if (std::optional<PictureReference> reference = reference_at(text, at)) {
                // Reading resumes after the ")", so a reference inside another's alt is not
                // reported separately.
                at = reference->end;
                found.push_back(std::move(*reference));
                continue;
            }
        }
        ++at;
    }
    return found;
}

std::optional<PictureReference> first_picture_reference(std::string_view text) {
    std::vector<PictureReference> all = read_picture_references(text);
    if (all.empty()) {
        return std::nullopt;
    }
    return std::move(all.front());
}

std::optional<std::vector<std::string>> view_asset_links(const Json& view) {
    const auto key_values = view.find("keyValues");  // end() for anything but an object
    // A missing keyValues, or one that is neither an array nor null, means no view. A null
    // keyValues is a view with no links.
    if (key_values == view.end() || !(key_values->is_array() || key_values->is_null())) {
        return std::nullopt;
    }
    std::vector<std::string> links;
    if (key_values->is_null()) {
        return links;
    }
    for (const Json& column : *key_values) {
        const auto values = column.find("values");
        if (values == column.end() || !values->is_array()) {
            continue;
        }
        // Cells without an asset array, and assets without string content, are skipped. Links come
        // in column, row and asset order.
        for (const Json& cell : *values) {
            const auto assets = cell.find(DataBaseType::asset);
            if (assets == cell.end() || !assets->is_array()) {
                continue;
            }
            for (const Json& asset : *assets) {
                const auto content = asset.find("content");
                if (content != asset.end() && content->is_string()) {
                    links.push_back(content->get<std::string>());
                }
            }
        }
    }
    return links;
}

std::optional<std::vector<std::string>> sy_picture_links(const Json& tree) {
    // Only a NodeDocument root is read; any other tree gives nothing.
    if (!tree.is_object() || tree.value("Type", Json()) != "NodeDocument") {
        return std::nullopt;
    }
    std::vector<std::string> links;
    // Each node with whether it lies under a picture; walked without recursion.
    std::vector<std::pair<const Json*, bool>> pending = {{&tree, false}};
    while (!pending.empty()) {
        const auto [node, in_image] = pending.back();
        pending.pop_back();
        if (!node->is_object()) {
            continue;
        }
        const Json type = node->value("Type", Json());
        // A NodeLinkDest yields its Data only under a NodeImage, and an empty Data is skipped.
        if (in_image && type == "NodeLinkDest") {
            const Json data = node->value("Data", Json());
            if (data.is_string() && !data.get_ref<const std::string&>().empty()) {
                links.push_back(data.get<std::string>());
            }
        }
        const auto children = node->find("Children");
        if (children == node->end() || !children->is_array()) {
            continue;
        }
        const bool image = in_image || type == "NodeImage";
        // Children are pushed in reverse so that they are popped in document order, and the links
        // come out in reading order.
        for (auto child = children->rbegin(); child != children->rend(); ++child) {
            pending.emplace_back(&*child, image);
        }
    }
    return links;
}

std::string decode_link(std::string_view link) {
    if (link.find('%') == std::string_view::npos) {
        return std::string(link);
    }
    std::string decoded;
    decoded.reserve(link.size());
    for (std::size_t at = 0; at < link.size(); ++at) {
        // A "%" needs two more characters, so "a%20b" gives "a b", while a "%2" at the end and
        // "%zz" are kept as they are.
        const int high = link[at] == '%' && at + 2 < link.size() ? hex_digit(link[at + 1]) : -1;
        const int low = high >= 0 ? hex_digit(link[at + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            decoded += link[at];
        }
    }
    // Decoding is all or nothing. If the decoded bytes are not valid UTF-8 (from "%FF", say), the
    // whole link comes back unchanged.
    return is_valid_utf8(decoded) ? decoded : std::string(link);
}

bool same_link(std::string_view a, std::string_view b) {
    // "a%20b" and "a b" count as the same link, because both decode to "a b".
    return a == b || decode_link(a) == decode_link(b);
}

FileNameParts link_file_name(std::string_view link) {
    FileNameParts parts = get_file_name_and_extension(link);
    // The name and the extension are decoded separately, after the split.
    parts.name = decode_link(parts.name);
    parts.extension = decode_link(parts.extension);
    return parts;
}

bool is_writable_web_link(std::string_view link) {
    const std::optional<std::string_view> rest = after_web_scheme(link);
    if (!rest || rest->empty() || rest->find_first_of("/?#") == 0) {
        return false;
    }
    const auto length = static_cast<std::int32_t>(link.size());
    int depth = 0;
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(link.data(), at, length, c);
        // The whole link, scheme included, is read as code points. Invalid UTF-8, a control
        // character or white space rejects it.
        if (c < 0 || u_charType(c) == U_CONTROL_CHAR || is_white_space(static_cast<char32_t>(c))) {
            return false;
        }
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0) {
            return false;
        }
    }
    return depth == 0;
}
