/*
 * Builds a small route table with two groups and nested models, turns it into an OpenAPI document,
 * and checks its paths, methods, response codes and request schema. It also checks that every $ref
 * resolves inside the document. The expected key orders follow the table, so the Json type must
 * keep members in insertion order; with sorted keys, /ops/act would come before /plain.
 */
#include <gtest/gtest.h>

#include "router/openapi.h"

namespace {

// A handler with the signature the routes take; it returns null JSON.
Task<Json> nothing(const Json&) {
    co_return nullptr;
}

// Returns member names in the order the Json object iterates them, so comparing the vector checks
// both the set of names and their order.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) {
        out.push_back(item.key());
    }
    return out;
}

// Every "$ref" of the document points at something the document holds.
void expect_refs_resolve(const Json& document, const Json& node) {
    if (node.is_object()) {
        if (auto found = node.find("$ref"); found != node.end()) {
            const std::string pointer = found->get<std::string>();
            // Only local references are accepted. Dropping the leading '#' of "#/..." leaves a
            // JSON pointer that is then looked up in the whole document.
            ASSERT_EQ(pointer.rfind("#/", 0), 0u) << pointer;
            EXPECT_TRUE(document.contains(Json::json_pointer(pointer.substr(1)))) << pointer;
        }
    }
    // Recurses into arrays as well as objects, so references nested in lists such as allOf or
    // anyOf are reached too.
    if (node.is_structured()) {
        for (const auto& child : node) {
            expect_refs_resolve(document, child);
        }
    }
}

// A made-up table shows that the document follows the table and its models, field by field.
TEST(OpenApiDocument, FollowsTheTableAndItsModels) {
    // A field reads as name, type and required flag, then an optional default and an optional
    // nested model; part has one required text field.
    const ModelSpec part{{{"name", FieldType::Text, true}}};
    const ModelSpec body{{
        {"text", FieldType::Text, true},
        {"flag", FieldType::Boolean, false, true},
        {"count", FieldType::Integer, false, 0},
        {"point", FieldType::EndPoint, true},
        {"part", FieldType::Model, false, nullptr, &part},
    }};
    // The first group has no prefix and a false flag, with a GET and a body-taking POST on one
    // path. The /ops group has a true flag, which goes with the token and end_point part in
    // allOf[0] and the extra 400 reply.
    const std::vector<RouteGroup> table = {
        {"", false, {{"GET", "/plain", nullptr, nothing}, {"POST", "/plain", &part, nothing}}},
        {"/ops", true, {{"POST", "/act", &body, nothing, "做点什么"}}},
    };
    const Json doc = openapi_document(table);

    EXPECT_EQ(doc["openapi"], "3.1.0");
    EXPECT_EQ(keys(doc["paths"]), (std::vector<std::string>{"/plain", "/ops/act"}));
    EXPECT_EQ(keys(doc["paths"]["/plain"]), (std::vector<std::string>{"get", "post"}));

    const Json& get = doc["paths"]["/plain"]["get"];
    EXPECT_FALSE(get.contains("requestBody"));
    // A route without a body model gets no requestBody and no 422 reply; the POST with a model
    // adds 422.
    EXPECT_EQ(keys(get["responses"]), (std::vector<std::string>{"200", "413", "500"}));
    EXPECT_EQ(keys(doc["paths"]["/plain"]["post"]["responses"]),
              (std::vector<std::string>{"200", "413", "422", "500"}));

    const Json& act = doc["paths"]["/ops/act"]["post"];
    EXPECT_EQ(act["summary"], "做点什么");
    EXPECT_EQ(keys(act["responses"]),
              (std::vector<std::string>{"200", "400", "413", "422", "500"}));
    const Json& schema = act["requestBody"]["content"]["application/json"]["schema"];
    // The flagged group's body schema combines the shared token part with the route's own model.
    ASSERT_EQ(schema["allOf"].size(), 2u);
    EXPECT_EQ(schema["allOf"][0]["required"], Json::array({"token"}));
    EXPECT_EQ(schema["allOf"][0]["properties"]["end_point"]["default"], 0);
    // An optional field carries its default, and an Integer field also accepts a string of digits.
    // An EndPoint field becomes an integer enum with a description, and a Model field is written
    // inline. Only required fields are listed in required.
    EXPECT_EQ(schema["allOf"][1], Json::parse(R"({
        "type": "object",
        "properties": {
            "text": {"type": "string"},
            "flag": {"type": "boolean", "default": true},
            "count": {"anyOf": [{"type": "integer"}, {"type": "string", "pattern": "^[0-9]+$"}],
                      "default": 0},
            "point": {"type": "integer", "enum": [0, 1, 2, 3],
                      "description": "end point: 0 none, 1 123pan, 2 PicGo, 3 the workspace"},
            "part": {"type": "object", "properties": {"name": {"type": "string"}},
                     "required": ["name"]}
        },
        "required": ["text", "point"]
    })"));

    // Every reply component must exist and have a description and exactly one media type.
    for (const char* reply : {"Reply", "BadRequest", "NotFound", "MethodNotAllowed",
                              "PayloadTooLarge", "ValidationFailed", "InternalError"}) {
        const Json& response = doc["components"]["responses"][reply];
        EXPECT_TRUE(response["description"].is_string()) << reply;
        EXPECT_EQ(response["content"].size(), 1u) << reply;
    }
    expect_refs_resolve(doc, doc);
}

}  // namespace
