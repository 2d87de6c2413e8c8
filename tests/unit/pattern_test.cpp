// The pattern dialect: leftmost search, lazy runs, lookahead, "." short of a line feed, literal
// replacement, and invalid UTF-8 handled without failing.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/regex.h"

namespace {

using Groups = std::vector<std::optional<std::string>>;

// One search case: the pattern, the subject, the byte offset to start from, and the expected match
// text, byte offset and capture groups. A group that took no part in the match is nullopt.
struct SearchCase {
    std::string pattern;
    std::string subject;
    std::size_t start;
    std::optional<std::string> text;  // none: no match
    std::size_t begin;
    Groups groups;
};

TEST(PatternSearch, FindsTheLeftmostMatch) {
    // The cases cover several rules. "." stops at a line feed but not at a carriage return. Lazy
    // and greedy runs differ, and a lookahead is not consumed. An optional group can stay unset,
    // and a start offset past the first match finds the next one. A multibyte character counts as
    // one, and invalid bytes are skipped rather than failing the search.
    const SearchCase cases[] = {
        {"a.c", "a\nc", 0, std::nullopt, 0, {}},
        {"a.c", "a\rc", 0, "a\rc", 0, {}},
        {"a.*?c", "xabcbc", 0, "abc", 1, {}},
        {"a.*c", "xabcbc", 0, "abcbc", 1, {}},
        {"a(?=b)", "ac ab", 0, "a", 3, {}},
        {"x(y)?(z)", "xz", 0, "xz", 0, {std::nullopt, "z"}},
        {"(a)", "a-a", 1, "a", 2, {"a"}},
        {"^.$", "猫", 0, "猫", 0, {}},
        {R"(\\s)", R"(a\s)", 0, R"(\s)", 1, {}},
        {R"(\\s)", "a b", 0, std::nullopt, 0, {}},
        {"b",
         "\xff\xfe"
         "b",
         0,
         "b",
         2,
         {}},
        {".", "\xff", 0, std::nullopt, 0, {}},
        {"", "", 0, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.subject);
        const auto match = Pattern(c.pattern).search(c.subject, c.start);
        ASSERT_EQ(match.has_value(), c.text.has_value());
        if (match) {
            EXPECT_EQ(match->text, *c.text);
            EXPECT_EQ(match->begin, c.begin);
            // The expected end is derived as begin plus the byte length of the text. For "b" after
            // two invalid bytes, that is 2 + 1 = 3.
            EXPECT_EQ(match->end, c.begin + c.text->size());
            EXPECT_EQ(match->groups, c.groups);
        }
    }
}

// Builds the expected text for the case that replaces every character of "aaaa".
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// With x*, an empty match is replaced at every position, including the position right after the x
// match and the end. So "abxd" gives "-a-b--d-", and an empty subject gives one "-". "$1" and
// backslashes in the replacement stay as written.
TEST(PatternReplace, ReplacesEveryMatchLiterally) {
    struct Case {
        std::string pattern;
        std::string subject;
        std::string replacement;
        std::string replaced;
    } cases[] = {
        {"x*", "abxd", "-", "-a-b--d-"},
        {"x*", "", "-", "-"},
        {"z", "", "-", ""},
        {"(a)", "banana", R"($1\)", R"(b$1\n$1\n$1\)"},
        {"a", "aaaa", "a longer replacement", repeat("a longer replacement", 4)},
        {R"(\s+)", "a \u3000\tb", "_", "a_b"},
        {"b",
         "\xff"
         "b\xfe",
         "_", "\xff_\xfe"},
        {"x*", "\xff", "-", "-\xff-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pattern(c.pattern).replace_all(c.subject, c.replacement), c.replaced)
            << c.pattern << " / " << c.subject;
    }
}

TEST(PatternCompile, RejectsBrokenPatterns) {
    // Each broken pattern must throw invalid_argument as soon as the Pattern is constructed.
    for (const char* broken : {"(", "[a", "a{2,1}", "\\"}) {
        EXPECT_THROW(Pattern{broken}, std::invalid_argument) << broken;
    }
}

TEST(PatternCompile, WhiteSpaceRewriteKeepsEverythingElse) {
    // \s is rewritten into a bracket set whose members begin with the range \x{9}-\x{d}; members
    // holds that set without its brackets.
    const std::string expanded = expand_white_space(R"(\s)");
    ASSERT_GT(expanded.size(), 2u);
    ASSERT_EQ(expanded.front(), '[');
    ASSERT_EQ(expanded.back(), ']');
    const std::string members = expanded.substr(1, expanded.size() - 2);
    EXPECT_EQ(members.find(R"(\x{9}-\x{d})"), 0u);
    struct Case {
        std::string pattern;
        std::string expanded;
    } cases[] = {
        {R"(a\s?b)", "a[" + members + "]?b"},
        {R"([x\s])", "[x" + members + "]"},
        {R"([^\s])", "[^" + members + "]"},
        {R"([]\s])", "[]" + members + "]"},
        {R"([\]\s]\s)", R"([\])" + members + "][" + members + "]"},
        {R"([[:alpha:]\s])", "[[:alpha:]" + members + "]"},
        {R"(\\s\S\Q\s\E)", R"(\\s\S\Q\s\E)"},
        {R"(\(.*?\))", R"(\(.*?\))"},
    };
    // Inside an existing class, only the members are spliced in, also after a leading ] or an
    // escaped ]. An escaped backslash before s, \S, and text between \Q and \E are left unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(expand_white_space(c.pattern), c.expanded) << c.pattern;
    }
}

}  // namespace
