// Unicode white space: the predicate, trimming, and \s in patterns agree on it.
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "tools/regex.h"
#include "tools/string.h"

namespace {

// U8_APPEND_UNSAFE does no validity check, so callers pass only scalar values; the plane scan
// skips surrogates for this reason.
std::string utf8(char32_t c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    return std::string(buffer, static_cast<std::size_t>(length));
}

struct SpaceCase {
    char32_t c;
    bool white;
};

// Edge cases: the separators U+001C and U+001F count as white, while zero-width space, the byte
// order mark and U+180E do not.
const SpaceCase kCases[] = {
    {U'\t', true},      {U'\n', true},      {U'\r', true},      {U' ', true},
    {U'\v', true},      {U'\f', true},      {U'\u001c', true},  {U'\u001f', true},
    {U'\u0085', true},  {U'\u00a0', true},  {U'\u1680', true},  {U'\u2007', true},
    {U'\u2028', true},  {U'\u2029', true},  {U'\u202f', true},  {U'\u3000', true},
    {U'\u200b', false}, {U'\ufeff', false}, {U'\u180e', false}, {U'a', false},
    {U'_', false},      {U'\u00ad', false}, {U'\u3001', false}, {U'\U0001F600', false},
};

TEST(WhiteSpace, PredicateTrimAndPatternAgree) {
    // A white character must match \s bare and inside a class, and must fail the negated class; a
    // non-white one the reverse.
    const Pattern outside_class(R"(^a\sb$)");
    const Pattern inside_class(R"(^a[x\s]b$)");
    const Pattern negated_class(R"(^a[^\s]b$)");
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        const std::string s = utf8(c.c);
        EXPECT_EQ(is_white_space(c.c), c.white);
        // Only the runs at both ends go; the white character between x and y stays, and a
        // non-white one leaves the string as it is.
        EXPECT_EQ(strip(s + s + "x" + s + "y" + s),
                  c.white ? "x" + s + "y" : s + s + "x" + s + "y" + s);
        EXPECT_EQ(outside_class.search("a" + s + "b").has_value(), c.white);
        EXPECT_EQ(inside_class.search("a" + s + "b").has_value(), c.white);
        EXPECT_EQ(negated_class.search("a" + s + "b").has_value(), !c.white);
    }
}

TEST(WhiteSpace, PatternClassMatchesThePredicateOverTheBasicPlane) {
    const Pattern single(R"(^\s$)");
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;  // surrogates are no characters of UTF-8 text
        }
        // ASSERT stops at the first code point where the pattern and predicate disagree, printed
        // in hex.
        ASSERT_EQ(single.search(utf8(c)).has_value(), is_white_space(c))
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(WhiteSpace, StripEdges) {
    struct Case {
        std::string text;
        std::string stripped;
    } cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"\u3000旅行 \u00a0", "旅行"},
        {"a b", "a b"},
        {"\u200bx\u200b", "\u200bx\u200b"},
        {"\xff \xfe", "\xff \xfe"},  // invalid UTF-8 is no white space and is kept
        {" \xe3\x80", "\xe3\x80"},   // a character cut short at the end
    };
    // The last case strips the leading space but keeps the truncated three-byte sequence at the
    // end as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(strip(c.text), c.stripped) << c.text;
    }
}

}  // namespace
