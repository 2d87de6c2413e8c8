/*
 * Checks validate_model against the request models' schemas and read_json_body against content
 * types and body texts. In the first table a case gives either the reduced value expected, with
 * defaults filled, unknown members dropped and some numeric strings converted, or the locations of
 * its errors. The second table checks only acceptance or refusal.
 */
#include <gtest/gtest.h>

#include "model/api_model.h"
#include "model/siyuan.h"

namespace {

// Gathers each error's "loc" in order, so a refused body with a bad token and end_point compares
// as [["body","token"],["body","end_point"]].
Json locs(const Validation& v) {
    Json out = Json::array();
    for (const auto& e : v.errors)
        out.push_back(e.at("loc"));
    return out;
}

// The table expects dir_id "123" to become 123 while end_point "1" is refused, an unknown "extra"
// to be dropped, and a null picgo to be refused.
TEST(BodyValidation, FieldsOfTheModels) {
    struct Case {
        const ModelSpec& schema;
        const char* body;
        const char* value;    // expected reduced value, or "" when refused
        const char* failing;  // expected error locations when refused
    } cases[] = {
        {SiyuanBaseModel::schema(), R"({"token":"t"})",
         R"({"token":"t","toast":true,"end_point":0})", ""},
        {SiyuanBaseModel::schema(), R"({"token":"t","end_point":3,"extra":[1]})",
         R"({"token":"t","toast":true,"end_point":3})", ""},
        {SiyuanBaseModel::schema(), R"({"token":5,"end_point":4})", "",
         R"([["body","token"],["body","end_point"]])"},
        {SiyuanBaseModel::schema(), R"({"token":"t","end_point":"1"})", "",
         R"([["body","end_point"]])"},
        {SiyuanBaseModel::schema(), R"({"token":"t","toast":"yes"})", "", R"([["body","toast"]])"},
        {SiyuanBaseModel::schema(), R"({})", "", R"([["body","token"]])"},
        {SiyuanBaseModel::schema(), R"([1])", "", R"([["body"]])"},
        {NoteBookModel::schema(), R"({"token":"t"})",
         R"({"token":"t","toast":true,"end_point":1,"method":"","notebook_id":"","dry_run":false})",
         ""},
        {ConfigModel::schema(),
         R"({"siyuan":{"token":"t","data_dir":"/d"},"cloud_123":{"AK":"a","SK":"s","dir_id":"123","remote_path":"r"}})",
         R"({"siyuan":{"token":"t","data_dir":"/d"},"cloud_123":{"AK":"a","SK":"s","dir_id":123,"history_dir_id":0,"remote_path":"r"}})",
         ""},
        {ConfigModel::schema(),
         R"({"siyuan":{"token":"t","data_dir":"/d"},"cloud_123":{"AK":"a","SK":"s","dir_id":"12a","remote_path":"r"},"picgo":null})",
         "", R"([["body","cloud_123","dir_id"],["body","picgo"]])"},
        {ConfigModel::schema(),
         R"({"siyuan":{"token":"t","data_dir":"/d"},"cloud_123":{"AK":"a","SK":"s","dir_id":-5,"history_dir_id":"99999999999999999999","remote_path":"r"}})",
         "", R"([["body","cloud_123","history_dir_id"]])"},
        {RemoteModel::schema(), R"({"token":"t","remote":1,"delete":true})",
         R"({"remote":1,"renew_siyuan":false,"renew_remote":false,"show":false,"delete":true,"dry_run":false})",
         ""},
        {RemoteModel::schema(), R"({"token":"t"})", "", R"([["body","remote"]])"},
    };
    for (const auto& c : cases) {
        // With the prefix ["body"] every location starts with "body"; a body that is not an object
        // fails at ["body"] itself.
        const Validation v = validate_model(Json::parse(c.body), c.schema, Json::array({"body"}));
        // An empty expected value marks a refused case; its first character is tested because the
        // field is a C string.
        if (*c.value != '\0') {
            EXPECT_TRUE(v.ok()) << c.body << " " << v.errors.dump();
            EXPECT_EQ(v.value, Json::parse(c.value)) << c.body;
        } else {
            EXPECT_FALSE(v.ok()) << c.body;
            EXPECT_EQ(locs(v), Json::parse(c.failing)) << c.body;
        }
    }
}

// The table accepts a missing content type, a case-insensitive media type with parameters, and a
// +json suffix. It refuses other types, an empty body, truncated JSON and a non-UTF-8 byte.
TEST(BodyValidation, ContentTypesAndJsonText) {
    struct Case {
        bool has_type;
        const char* type;
        const char* body;
        bool ok;
    } cases[] = {
        {false, "", R"({"a":1})", true},
        {true, "application/json", R"({"a":1})", true},
        {true, "Application/JSON; charset=utf-8", R"({"a":1})", true},
        {true, "application/merge-patch+json", R"({"a":1})", true},
        {true, "text/plain", R"({"a":1})", false},
        {true, "application/x-www-form-urlencoded", "a=1", false},
        {true, "application/json", "", false},
        {true, "application/json", "{\"a\":", false},
        {true, "application/json", "{\"a\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_json_body(c.has_type, c.type, c.body).ok(), c.ok) << c.type << " " << c.body;
    }
}

}  // namespace
