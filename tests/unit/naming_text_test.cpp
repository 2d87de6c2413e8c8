// The text steps of file naming: number split, special characters, prefix, suffix, path forms.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tools/string.h"

namespace {

// get_true_file_name splits off a trailing "-N" when N is a small decimal number and turns the
// remaining hyphens into underscores. For example, "photo-2023-05" gives ("photo_2023", 5), while
// "a-100" is not split and gives ("a_100", 0). Leading zeros are allowed ("p-007" gives 7), and
// Unicode decimal digits count, so fullwidth "１２" gives 12 but fullwidth "１００" is not split. A
// superscript, a letter or an invalid byte after the hyphen prevents the split.
TEST(NamingText, SplitsOffASmallTrailingNumber) {
    const std::pair<std::string, std::pair<std::string, int>> cases[] = {
        {"photo-1", {"photo", 1}},
        {"photo-2023-05", {"photo_2023", 5}},
        {"a-100", {"a_100", 0}},
        {"x-", {"x_", 0}},
        {"12", {"12", 0}},
        {"a-0", {"a", 0}},
        {"photo-01", {"photo", 1}},
        {"p-007", {"p", 7}},
        {"a-b-99", {"a_b", 99}},
        {"-5", {"", 5}},
        {"photo-\uff11\uff12", {"photo", 12}},  // fullwidth digits
        {"photo-\u0663", {"photo", 3}},         // Arabic-Indic digit
        {"photo-\uff11\uff10\uff10", {"photo_\uff11\uff10\uff10", 0}},
        {"p-\u00b2", {"p_\u00b2", 0}},  // a superscript is no decimal digit
        {"p-1a", {"p_1a", 0}},
        {"p-\xff", {"p_\xff", 0}},
        {"image-20240315101010-abcdefg", {"image_20240315101010_abcdefg", 0}},
        {"旅行_photo_2023", {"旅行_photo_2023", 0}},
    };
    for (const auto& [filename, expected] : cases) {
        EXPECT_EQ(get_true_file_name(filename), expected) << filename;
    }
}

TEST(NamingText, SuffixByNumber) {
    // Zero gives no suffix, so the first holder of a base name keeps it bare.
    EXPECT_EQ(get_suffix_by_num(0), "");
    EXPECT_EQ(get_suffix_by_num(1), "-1");
    EXPECT_EQ(get_suffix_by_num(12), "-12");
}

// "&quot;", ASCII punctuation, whitespace, the ideographic space and the fullwidth comma become
// "_", and each run of underscores collapses to one. The fullwidth colon and parentheses, "#", "%"
// and a zero-width space are kept.
TEST(NamingText, ReplacesSpecialCharactersAndCollapsesUnderscores) {
    const std::pair<std::string, std::string> cases[] = {
        {"say &quot;hi&quot;", "say_hi_"},
        {"海边 (日落)", "海边_日落_"},
        {"a\u3000b\uff0cc\u3001d", "a_b_c_d"},
        {"时间\uff1a12\uff08x\uff09", "时间\uff1a12\uff08x\uff09"},
        {"a/b\\c|d-e?f*g'h\"i<j>k:l", "a_b_c_d_e_f_g_h_i_j_k_l"},
        {"a\tb\nc\u00a0d", "a_b_c_d"},
        {"_a__b_", "_a_b_"},
        {" x ", "_x_"},
        {"keep.[x]#%&!&quot", "keep.[x]#%&!&quot"},
        {"a\u200bb", "a\u200bb"},
        {"", ""},
    };
    for (const auto& [text, replaced] : cases) {
        EXPECT_EQ(replace_special_characters(text), replaced) << text;
    }
}

// add_prefix joins title and text with "_" unless the text already starts with the title followed
// by "_". So "旅行x" still gets the prefix, an empty title changes nothing, and empty text gives
// "t_".
TEST(NamingText, AddsTheTitleOnce) {
    struct Case {
        std::string text;
        std::string prefix;
        std::string result;
    } cases[] = {
        {"x", "旅行", "旅行_x"},
        {"旅行_x", "旅行", "旅行_x"},
        {"旅行x", "旅行", "旅行_旅行x"},
        {"x", "A B", "A B_x"},
        {"x", "", "x"},
        {"", "t", "t_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_prefix(c.text, c.prefix), c.result) << c.text << " / " << c.prefix;
    }
}

// Trims surrounding whitespace, including the ideographic space but not a zero-width space, and
// turns backslashes into slashes while keeping inner spaces.
TEST(NamingText, UnifiesFilePaths) {
    const std::pair<std::string, std::string> cases[] = {
        {" \u3000C:\\pics\\a.png\t\n", "C:/pics/a.png"},
        {"dir\\ sub/a b.png", "dir/ sub/a b.png"},
        {"\u200ba\\b", "\u200ba/b"},
        {"", ""},
    };
    for (const auto& [path, unified] : cases) {
        EXPECT_EQ(unification_file_path(path), unified) << path;
    }
}

}  // namespace
