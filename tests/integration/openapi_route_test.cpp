/*
 * Fetches the service's OpenAPI document and checks it against the router's route table. Each
 * routed method must appear with responses, and no extra operations may be described. Selected
 * request bodies must carry their summaries, enums, required fields and dry_run defaults. The test
 * also checks that the document route refuses POST, that fetching it leaves the configuration as
 * it was, and that /remote/reload answers this body with 400.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "router/router.h"
#include "support/service_env.h"
#include "version.h"

namespace {

// Each character goes through unsigned char before tolower, so non-ASCII bytes stay defined; a
// router method such as "POST" becomes the document's "post" key.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// If the body schema is composed with allOf, part picks that element, so 1 is the second piece; a
// plain schema is returned whatever part is.
const Json& body_schema(const Json& doc, const std::string& path, std::size_t part) {
    const Json& schema =
        doc["paths"][path]["post"]["requestBody"]["content"]["application/json"]["schema"];
    return schema.contains("allOf") ? schema["allOf"][part] : schema;
}

TEST(OpenApiRoute, DescribesEveryRouteUnguardedAndChangesNothing) {
    stub::ServiceEnv env;
    // Taken before the document is fetched, so the comparison at the end shows the fetch wrote
    // nothing to the configuration.
    const auto before = env.get("/config");
    // Sent without a token, which makes the document's route an unguarded one.
    const HttpResult reply = env.service->get("/openapi.json");
    ASSERT_EQ(reply.status, 200);
    const Json doc = Json::parse(reply.body);  // throws when the document does not parse

    EXPECT_EQ(doc["openapi"], "3.1.0");
    EXPECT_EQ(doc["info"]["version"], service_version());
    std::size_t routes = 0;
    for (const RouteGroup& group : root_router()) {
        for (const Route& route : group.routes) {
            ++routes;
            // The key joins the group prefix with the route path, and the method is lowercased to
            // match the document's keys.
            const Json& operation = doc["paths"][group.prefix + route.path][lower(route.method)];
            EXPECT_TRUE(operation.contains("responses")) << route.method << " " << route.path;
        }
    }
    std::size_t described = 0;
    for (const auto& path : doc["paths"]) {
        // A path object holds one entry per method, so a path with get and post adds 2; the total
        // must equal the router count, with no extra operations.
        described += path.size();
    }
    EXPECT_EQ(described, routes);
    // The document's own route is described too, so it is among the counted router routes.
    EXPECT_TRUE(doc["paths"].contains("/openapi.json"));

    EXPECT_EQ(doc["paths"]["/remote/repeat"]["post"]["summary"], "检查云盘重复资源");
    EXPECT_EQ(doc["paths"]["/remote/redundancy"]["post"]["summary"], "检查本地未引用的云盘资源");
    const Json& remote = body_schema(doc, "/remote/repeat", 1);
    EXPECT_EQ(remote["properties"]["remote"]["enum"], Json::parse("[0, 1, 2, 3]"));
    EXPECT_EQ(remote["required"], Json::array({"remote"}));
    EXPECT_EQ(doc["paths"]["/remote/restore"]["post"]["summary"], "恢复最近一次云盘清理");
    EXPECT_TRUE(doc["paths"]["/remote/restore"]["post"]["responses"].contains("400"));
    const Json& restore = body_schema(doc, "/remote/restore", 1);
    EXPECT_EQ(restore["required"], Json::array({"remote"}));
    // Exactly two properties are allowed: remote, which is required, and the dry_run that the loop
    // below checks.
    EXPECT_EQ(restore["properties"].size(), 2u);
    const Json dry_run = {{"type", "boolean"}, {"default", false}};
    for (const char* path :
         {"/siyuan/notebooks", "/siyuan/database", "/siyuan/icon", "/remote/repeat",
          "/remote/redundancy", "/remote/reload", "/remote/restore"}) {
        EXPECT_EQ(body_schema(doc, path, 1)["properties"]["dry_run"], dry_run) << path;
    }
    const Json& config = body_schema(doc, "/config", 0);
    EXPECT_EQ(config["required"], Json::array({"siyuan"}));
    EXPECT_EQ(config["properties"]["cloud_123"]["required"],
              Json::parse(R"(["AK", "SK", "dir_id", "remote_path"])"));
    EXPECT_EQ(body_schema(doc, "/siyuan/notebooks", 1)["properties"]["end_point"]["default"], 1);

    EXPECT_EQ(env.service->post("/openapi.json", "{}").status, 405);
    EXPECT_EQ(env.get("/config").text, before.text);
    EXPECT_EQ(env.post("/remote/reload", {{"token", "t"}, {"remote", 1}}).status, 400);
}

}  // namespace
