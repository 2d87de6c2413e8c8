// The service's JSON reader: what the library reads, read alike; too deep a nesting refused.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tools/json.h"

namespace {

// Wraps a 0 in depth copies of open and close. For example, nested(2) gives "[[0]]", and nested(2,
// "{\"a\":", "}") gives {"a":{"a":0}}.
std::string nested(std::size_t depth, const std::string& open = "[",
                   const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += "0";
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Builds count numbered members, then the tail, then "last". For example, many_members(2) gives
// {"k0":0,"k1":1,"last":true}, and a tail that repeats a key overrides that key's value.
std::string many_members(int count, const std::string& repeated_tail = "") {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    return text + repeated_tail + "\"last\":true}";
}

TEST(ParseJson, ReadsWhatTheLibraryReadsInTheSameOrder) {
    const std::string cases[] = {
        R"({"b":1,"a":[1,2.5,-3,"x\u00e9",null,true,{}],"c":{"d":[]}})",
        R"({"a":1,"b":2,"a":3})",  // a repeated key keeps its place and takes the last value
        many_members(40, R"("k3":"again","k39":{"x":1},)"),  // the same past the indexed size
        R"("text")",
        "18446744073709551615",
        nested(kMaxJsonDepth),
        nested(kMaxJsonDepth, "{\"a\":", "}"),
    };
    for (const auto& text : cases) {
        // Both readers are compared through dump(), so key order, repeated keys, the largest
        // unsigned 64-bit value and exactly kMaxJsonDepth levels must all come out the same.
        EXPECT_EQ(parse_json(text).dump(), Json::parse(text).dump()) << text.substr(0, 80);
    }
}

TEST(ParseJson, InvalidOrTooDeepTextIsAParseError) {
    const std::string cases[] = {
        nested(kMaxJsonDepth + 1),
        nested(100000),
        nested(100000, "{\"a\":", "}"),
        nested(100000, "[{\"a\":", "}]"),
        "{\"a\":1",
        "[1] trailing",
        "",
    };
    for (const auto& text : cases) {
        // The same text must throw in the default mode and give a discarded value when the second
        // argument is false.
        EXPECT_THROW(parse_json(text), Json::parse_error) << text.substr(0, 20);
        EXPECT_TRUE(parse_json(text, false).is_discarded()) << text.substr(0, 20);
    }
}

TEST(ParseJson, ManyMembersAreAllKeptInOrder) {
    // There are 131000 numbered keys plus "last"; the repeated "k7" adds none, giving 131001
    // members.
    const Json value = parse_json(many_members(131000, R"("k7":"again",)"));
    ASSERT_EQ(value.size(), 131001u);
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ(value["k7"], "again");
    EXPECT_EQ(std::prev(value.end()).key(), "last");
}

}  // namespace
