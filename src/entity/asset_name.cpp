/*
 * Cleans and shortens asset file names by walking the text as UTF-8 code points with ICU. Listed
 * ASCII characters are dropped or replaced, invisible code points are removed, the result is
 * trimmed, and a name that is too long is cut back to a code point start.
 */
#include "entity/asset_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "tools/string.h"

namespace {

constexpr std::string_view kReplaced = "\\/:*?\"'<>|";
constexpr std::string_view kRemoved = "~[]()!`&{}=#%$;";
constexpr UChar32 kNoBreakSpace = 0xA0;

bool is_one_of(UChar32 c, std::string_view set) {
    // Only ASCII code points can match. Without the guard, U+015C would be cast to 0x5C and match
    // the backslash.
    return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_invisible(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

void append(std::string& out, UChar32 c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    // The unchecked append is enough because the buffer holds U8_MAX_LENGTH bytes and c is a valid
    // code point.
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(bytes, static_cast<std::size_t>(length));
}

// White space and dots off the end, white space off the start.
std::string trimmed(std::string text) {
    // The loop repeats because removing a dot can expose more white space. "a . ." strips to "a .
    // ." and loses a dot to give "a . ", which strips to "a .", loses its dot to give "a ", and
    // strips to "a".
    while (true) {
        text = strip(text);
        if (text.empty() || text.back() != '.') {
            return text;
        }
        text.pop_back();
    }
}

}  // namespace

std::string clean_asset_name(std::string_view text) {
    std::string out;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT advances past an ill-formed sequence and sets c negative; such a sequence is
        // skipped.
        U8_NEXT(text.data(), at, length, c);
        if (c < 0 || is_one_of(c, kRemoved)) {
            continue;
        }
        if (is_one_of(c, kReplaced)) {
            out += '_';
        } else if (c == kNoBreakSpace) {
            out += ' ';
        } else if (!is_invisible(c)) {
            append(out, c);
        }
    }
    return trimmed(std::move(out));
}

std::string limit_asset_name(std::string_view name, std::string_view extension) {
    if (name.size() + extension.size() <= kMaxAssetNameBytes) {
        return std::string(name);
    }
    const std::size_t room =
        kMaxAssetNameBytes > extension.size() ? kMaxAssetNameBytes - extension.size() : 0;
    auto cut = static_cast<std::int32_t>(room);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    // The cut moves back to the start of the code point it falls in. With ".png" the room is 185
    // bytes; if a 3-byte character starts at byte 184, the cut becomes 184. An extension of 189
    // bytes or more leaves an empty name.
    U8_SET_CP_START(bytes, 0, cut);
    return std::string(name.substr(0, static_cast<std::size_t>(cut)));
}
