// The kernel's asset-name rule, and the byte limit of a name.
#include <gtest/gtest.h>

#include <string>

#include "entity/asset_name.h"

namespace {

// The table expects some characters to be dropped ('#', '%', brackets) and others replaced by '_'
// ('?', ':', quotes, slashes). It also expects control, invisible and invalid bytes to be dropped,
// and spaces and dots to be trimmed from the ends.
TEST(AssetName, CleansAsTheKernelDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"C# tips", "C tips"},
        {"Why?", "Why_"},
        {"100% done", "100 done"},
        {"Notes (2024)", "Notes 2024"},
        {"a:b", "a_b"},
        {"say \"hi\" it's", "say _hi_ it_s"},
        {"a/b\\c|d<e>f*g", "a_b_c_d_e_f_g"},
        {"~[]()!`&{}=#%$;x", "x"},
        {"旅行 + , @ - _ ^", "旅行 + , @ - _ ^"},
        {"\t a\u200bb\u00a0c\u202e \x01", "ab c"},
        {"name. .", "name"},
        {"( a )", "a"},
        {"\xff\xfeok", "ok"},
        {"a\u3000b：c", "a\u3000b：c"},
        {"", ""},
    };
    for (const auto& [text, cleaned] : cases) {
        EXPECT_EQ(clean_asset_name(text), cleaned) << text;
    }
}

// 189 bytes, less the 4 of ".png", leaves 185 for the name, so 300 'a' are cut to 185.
TEST(AssetName, KeepsAtMost189BytesWithTheExtension) {
    EXPECT_EQ(limit_asset_name("short", ".png"), "short");
    EXPECT_EQ(limit_asset_name(std::string(185, 'a'), ".png"), std::string(185, 'a'));
    EXPECT_EQ(limit_asset_name(std::string(300, 'a'), ".png"), std::string(185, 'a'));
    // "截" takes 3 bytes in UTF-8, so 100 of them make 300 bytes; 185 = 61 × 3 + 2, so 61 whole
    // characters (183 bytes) remain.
    std::string cjk;
    for (int i = 0; i < 100; ++i) {
        cjk += "截";
    }
    // 185 bytes would cut the 62nd character: the name stops before it.
    EXPECT_EQ(limit_asset_name(cjk, ".png"), cjk.substr(0, 183));
}

}  // namespace
