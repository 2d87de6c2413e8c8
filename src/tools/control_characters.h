#pragma once
// Control characters (Unicode category Cc: U+0000 to U+001F and U+007F to U+009F) in UTF-8 text.
// They have no place in file names (a NUL cuts a path short) nor in header values (CR and LF
// start new header lines).
#include <string_view>

inline bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            return true;
        }
    }
    return false;
}
