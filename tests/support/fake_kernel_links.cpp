/*
 * Finds the destination of each Markdown picture and rebuilds the text with a change applied to
 * it. each_destination scans for "![", follows the alt text to its "]", and asks destination_at
 * where the destination after "(" begins and ends. The three public functions differ only in the
 * change they pass: none, spaces written as "%20", or recording each destination.
 */
#include "support/fake_kernel_links.h"

#include <functional>

#include "tools/string.h"

namespace stub {

namespace {

using Change = std::function<std::string(const std::string&)>;

// For "<a b>", written and begin differ by the "<", and end and after differ by the ">", so both
// brackets are dropped from the output. For a bare destination, written equals begin and end
// equals after, so the ")" or the title stays in the text copied next.
struct Destination {
    std::size_t written = 0;  // where the destination begins, "<" included
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t after = 0;  // where the text goes on
};

// The destination of a picture whose "](" ends at `open`: up to the balancing ")" or to a space
// before a quoted title; `<dest>` up to its ">".
bool destination_at(const std::string& text, std::size_t open, Destination& found) {
    found.written = open;
    if (open < text.size() && text[open] == '<') {
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos)
            return false;
        found = {open, open + 1, close, close + 1};
        return true;
    }
    int depth = 0;
    // Parentheses nest, so "x (1).png)" ends at its last ")". A space not followed by a quote
    // stays in the destination, while a line feed means there is no destination at all.
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        const bool titled =
            c == ' ' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\'');
        if (c == '\n')
            return false;
        if ((c == ')' && depth == 0) || (titled && depth == 0)) {
            found = {open, open, at, at};
            return true;
        }
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    }
    return false;
}

// `text` with each picture destination replaced by `change` of it, brackets dropped.
std::string each_destination(const std::string& text, const Change& change) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t open = text.find("!["); open != std::string::npos;
         open = text.find("![", open + 2)) {
        std::size_t close = open + 2;
        // A backslash skips the character after it, so an escaped "]" does not end the alt text.
        while (close < text.size() && text[close] != ']' && text[close] != '\n')
            close += text[close] == '\\' ? 2 : 1;
        Destination dest;
        // Any "![" inside text already copied is skipped. The test close + 1 >= size also catches
        // a backslash at the very end, which moves close past the text.
        if (open < copied || close + 1 >= text.size() || text[close] != ']' ||
            text[close + 1] != '(' || !destination_at(text, close + 2, dest))
            continue;
        out += text.substr(copied, dest.written - copied);
        out += change(text.substr(dest.begin, dest.end - dest.begin));
        copied = dest.after;
    }
    return out + text.substr(copied);
}

}  // namespace

std::string stored_form(const std::string& markdown) {
    return each_destination(markdown, [](const std::string& dest) { return dest; });
}

std::string exported_form(const std::string& stored) {
    return each_destination(stored,
                            [](const std::string& dest) { return replace_all(dest, " ", "%20"); });
}

std::vector<std::string> picture_destinations(const std::string& stored) {
    std::vector<std::string> found;
    each_destination(stored, [&found](const std::string& dest) {
        found.push_back(dest);
        return dest;
    });
    return found;
}

}  // namespace stub
