// Compiles patterns with PCRE2, first rewriting each \s as an explicit class of the code points
// is_white_space accepts, then searches and replaces with them. Pattern owns the compiled code
// through Impl, and each search or replacement creates its own match data, so neither call stores
// anything in the Pattern. The rewriting walks the pattern once and tracks whether it is inside a
// bracket class. It copies other escapes, \Q…\E spans and [:name:] classes unchanged, so the
// brackets or \s inside them are left alone.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tools/regex.h"

#include <fmt/format.h>
#include <pcre2.h>

#include <stdexcept>

#include "tools/string.h"

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

// The white-space code points as class members ("\x{9}-\x{d}\x{1c}-\x{20}..."), built once from
// the same predicate the trimming uses, so that patterns and trims never disagree.
const std::string& white_space_members() {
    // Scans every code point once, on first use. Each run of consecutive white-space code points
    // becomes one range, and a lone member is written without a dash.
    static const std::string members = [] {
        std::string out;
        for (char32_t c = 0; c <= kLastCodePoint; ++c) {
            if (!is_white_space(c)) {
                continue;
            }
            char32_t last = c;
            // The bound keeps `last` from passing the final code point; after `c = last`, the
            // loop's ++c moves past the run.
            while (last < kLastCodePoint && is_white_space(last + 1)) {
                ++last;
            }
            // In fmt, "{{" and "}}" print literal braces, giving PCRE2's \x{hex} form.
            out += fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c));
            if (last != c) {
                out += fmt::format("-\\x{{{:x}}}", static_cast<std::uint32_t>(last));
            }
            c = last;
        }
        return out;
    }();
    return members;
}

// Copies the bracket expression's opening: "[", an optional "^" and a "]" that, right after
// them, is a member rather than the end. Returns the index of the last character copied.
std::size_t copy_class_opening(std::string_view pattern, std::size_t i, std::string& out) {
    // Examples: in "[]a]" and "[^]a]" the first "]" is copied as a member, so it does not end the
    // class.
    out += pattern[i];
    if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
        out += pattern[++i];
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == ']') {
        out += pattern[++i];
    }
    return i;
}

// Copies `pattern` from `i` up to and including `terminator` (or to the end); returns the index
// of the last character copied.
std::size_t copy_through(std::string_view pattern, std::size_t i, std::string_view terminator,
                         std::string& out) {
    // An unterminated span copies the rest of the pattern and returns size - 1, which ends the
    // caller's loop. Example: "\Qa\s\E" is copied whole, with its \s unchanged.
    const std::size_t found = pattern.find(terminator, i);
    const std::size_t stop =
        found == std::string_view::npos ? pattern.size() : found + terminator.size();
    out.append(pattern.substr(i, stop - i));
    return stop - 1;
}

PCRE2_SPTR units(std::string_view text) {
    // PCRE2 refuses a null pointer even for an empty text.
    return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

std::string expand_white_space(std::string_view pattern) {
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '\\' && next == 's') {
            // Example: "a\sb" becomes "a[<members>]b", while "[\s-]" becomes "[<members>-]".
            out += in_class ? white_space_members() : "[" + white_space_members() + "]";
            ++i;
        } else if (c == '\\' && next == 'Q') {
            i = copy_through(pattern, i, "\\E", out);
        } else if (c == '\\' && next != '\0') {
            out += pattern.substr(i, 2);
            ++i;
        } else if (!in_class && c == '[') {
            i = copy_class_opening(pattern, i, out);
            in_class = true;
        } else if (in_class && c == '[' && next == ':') {
            i = copy_through(pattern, i, ":]", out);
        } else {
            // A "]" closes the class; copy_class_opening has already taken any "]" that is a
            // member.
            in_class = in_class && c != ']';
            out += c;
        }
    }
    return out;
}

struct Pattern::Impl {
    pcre2_code* code = nullptr;
    std::uint32_t group_count = 0;

    ~Impl() { pcre2_code_free(code); }
};

Pattern::Pattern(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    const std::string expanded = expand_white_space(pattern);
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // With a line feed as the only newline, "." excludes only "\n".
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_MATCH_INVALID_UTF lets subjects with invalid UTF-8 be searched without an error. The
    // reported offset counts within the expanded text.
    impl_->code = pcre2_compile(units(expanded), expanded.size(),
                                PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (impl_->code == nullptr) {
        throw std::invalid_argument(fmt::format("pattern '{}' does not compile at {}: {}", pattern,
                                                offset, error_text(error)));
    }
    // Sizes the groups vector that search fills.
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->group_count);
}

Pattern::~Pattern() = default;

std::optional<Pattern::Match> Pattern::search(std::string_view subject, std::size_t start) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(impl_->code, nullptr), &pcre2_match_data_free);
    // `start` is a byte offset; an offset past the subject's end makes pcre2_match fail, and that
    // failure is thrown below.
    const int rc =
        pcre2_match(impl_->code, units(subject), subject.size(), start, 0, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
        return std::nullopt;
    }
    if (rc < 0) {
        throw std::runtime_error("pattern search failed: " + error_text(rc));
    }
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data.get());
    Match match{span[0], span[1], std::string(subject.substr(span[0], span[1] - span[0])), {}};
    for (std::uint32_t group = 1; group <= impl_->group_count; ++group) {
        const PCRE2_SIZE begin = span[2 * group];
        const PCRE2_SIZE end = span[2 * group + 1];
        // Has exactly group_count entries; a group that did not take part is PCRE2_UNSET and
        // becomes nullopt.
        match.groups.push_back(
            begin == PCRE2_UNSET ? std::nullopt
                                 : std::optional(std::string(subject.substr(begin, end - begin))));
    }
    return match;
}

std::string Pattern::replace_all(std::string_view subject, std::string_view replacement) const {
    constexpr std::uint32_t options =
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string out;
    PCRE2_SIZE length = 0;
    const auto substitute = [&] {
        // `length` is both input and output, so it is reset to the buffer size before each call.
        length = out.size();
        return pcre2_substitute(impl_->code, units(subject), subject.size(), 0, options, nullptr,
                                nullptr, units(replacement), replacement.size(),
                                reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    };
    // Room for the usual case; when it is too small PCRE2 tells the size it needs.
    out.resize(subject.size() + replacement.size() + 1);
    int rc = substitute();
    // With PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, a buffer that is too small reports the length needed,
    // so the second call gets enough room.
    if (rc == PCRE2_ERROR_NOMEMORY) {
        out.resize(length);
        rc = substitute();
    }
    if (rc < 0) {
        throw std::runtime_error("pattern replace failed: " + error_text(rc));
    }
    // On success `length` is the result's length, without the terminating zero.
    out.resize(length);
    return out;
}
