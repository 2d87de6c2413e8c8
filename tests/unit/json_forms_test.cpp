#include <gtest/gtest.h>

#include "tools/json.h"

namespace {

struct FormCase {
    const char* input;
    const char* pretty;
    const char* line;
    const char* line_ascii;
};

TEST(JsonForms, EachWriterProducesItsForm) {
    const FormCase cases[] = {
        {R"({})", "{}", "{}", "{}"},
        {R"([])", "[]", "[]", "[]"},
        {R"({"a":1,"b":[1,2]})", "{\n    \"a\": 1,\n    \"b\": [\n        1,\n        2\n    ]\n}",
         R"({"a": 1, "b": [1, 2]})", R"({"a": 1, "b": [1, 2]})"},
        {R"({"名":"旅行 \"x\"","n":null,"f":4.5,"t":true})",
         "{\n    \"名\": \"旅行 \\\"x\\\"\",\n    \"n\": null,\n    \"f\": 4.5,\n    \"t\": "
         "true\n}",
         R"({"名": "旅行 \"x\"", "n": null, "f": 4.5, "t": true})",
         R"({"\u540d": "\u65c5\u884c \"x\"", "n": null, "f": 4.5, "t": true})"},
        {R"({"z":1,"a":{"k":[]}})", "{\n    \"z\": 1,\n    \"a\": {\n        \"k\": []\n    }\n}",
         R"({"z": 1, "a": {"k": []}})", R"({"z": 1, "a": {"k": []}})"},
        {R"(["😀"])", "[\n    \"😀\"\n]", R"(["😀"])", R"(["\ud83d\ude00"])"},
    };
    // Each input is parsed once, and the same value is handed to all three writers, so the forms
    // are compared on identical data.
    for (const auto& c : cases) {
        const Json value = Json::parse(c.input);
        EXPECT_EQ(dump_pretty(value), c.pretty) << c.input;
        EXPECT_EQ(dump_line(value), c.line) << c.input;
        EXPECT_EQ(dump_line_ascii(value), c.line_ascii) << c.input;
    }
}

}  // namespace
