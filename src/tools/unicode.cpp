// The parts of the text helpers that need Unicode properties, taken from ICU.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "setting.h"
#include "tools/string.h"

namespace {

// Collision numbers stop below this value; larger numbers belong to the name.
constexpr int kNumberLimit = 100;

// The value of `text` when it is a non-empty run of decimal digits (category Nd, any script)
// worth less than `limit`; leading zeros do not count.
std::optional<int> small_decimal(std::string_view text, int limit) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    int value = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
            return std::nullopt;
        }
        // Capped, so that long runs cannot overflow; any capped value is out of range anyway.
        value = std::min(value * 10 + u_charDigitValue(c), limit);
    }
    return value < limit ? std::optional(value) : std::nullopt;
}

bool is_white_space_at(UChar32 c) {
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

}  // namespace

bool is_white_space(char32_t c) {
    const auto code_point = static_cast<UChar32>(c);
    if (u_charType(code_point) == U_SPACE_SEPARATOR) {
        return true;
    }
    const UCharDirection direction = u_charDirection(code_point);
    return direction == U_WHITE_SPACE_NEUTRAL || direction == U_BLOCK_SEPARATOR ||
           direction == U_SEGMENT_SEPARATOR;
}

std::string strip(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        if (!is_white_space_at(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(text.data(), begin, previous, c);
        if (!is_white_space_at(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

std::pair<std::string, int> get_true_file_name(std::string_view filename) {
    std::string_view name = filename;
    int number = 0;
    if (const auto tag = filename.rfind(setting::num_tag); tag != std::string_view::npos) {
        const std::string_view digits =
            filename.substr(tag + std::string_view(setting::num_tag).size());
        if (const auto value = small_decimal(digits, kNumberLimit)) {
            name = filename.substr(0, tag);
            number = *value;
        }
    }
    return {replace_all(name, setting::num_tag, "_"), number};
}
