/*
 * Small string helpers used across the service; replace_special_characters builds on the Pattern
 * class.
 */
#include "tools/string.h"

#include "setting.h"
#include "tools/regex.h"

// Example: {"a", "b/", "/c", "d"} gives "a", then "a/b/", then "/c", then "/c/d". The first part
// is taken as it is, and an empty later part adds only a "/".
std::string posix_join(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (std::string_view part : parts) {
        if (first) {
            out = part;
            first = false;
        } else if (!part.empty() && part.front() == '/') {
            out = part;
        } else {
            if (!out.empty() && out.back() != '/') {
                out += '/';
            }
            out += part;
        }
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would match everywhere, so the text is returned unchanged.
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Scanning resumes after each hit, so matches never overlap: "aaa" with "aa" replaced by
        // "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string unification_file_path(std::string_view path) {
    return replace_all(strip(path), "\\", "/");
}

std::string get_suffix_by_num(int number) {
    if (number == 0) {
        return std::string();
    }
    // Example: 3 gives setting::num_tag followed by "3".
    std::string suffix(setting::num_tag);
    return suffix.append(std::to_string(number));
}

std::string replace_special_characters(std::string_view text) {
    // Compiled once on first call; a special_replace_pattern that does not compile throws from
    // that first call.
    static const Pattern special(setting::special_replace_pattern);
    static const Pattern underscore_run("_{2,}");
    return underscore_run.replace_all(special.replace_all(text, "_"), "_");
}

std::string add_prefix(std::string_view text, std::string_view prefix) {
    std::string out(prefix);
    out += '_';
    // Only "<prefix>_" counts as present: prefix "x" leaves "x_y" unchanged but turns "x" into
    // "x_x".
    if (prefix.empty() || starts_with(text, out)) {
        return std::string(text);
    }
    return out.append(text);
}
