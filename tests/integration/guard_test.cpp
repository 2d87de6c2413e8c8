/*
 * Sends raw JSON bodies to the service's guarded routes and checks the status and, where given,
 * the exact reply, before and after a token is configured. Before configuration, requests whose
 * fields have the right types get 400 for an unknown token, while a wrong type or an out-of-range
 * end_point gets 422. After configuration the same routes report uninitialized settings, a wrong
 * token, disabled interfaces and field errors. A refusal body lists every failing field.
 */
#include <gtest/gtest.h>

#include "support/service_env.h"

namespace {

using stub::ServiceEnv;

struct GuardCase {
    const char* path;
    const char* body;
    long status;
    const char* reply;
};

void expect_replies(const ServiceEnv& env, std::initializer_list<GuardCase> cases) {
    for (const auto& c : cases) {
        const HttpResult r = env.service->post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
        // An empty reply in a case means only the status is checked, as for the 422 cases whose
        // bodies are not compared.
        if (*c.reply != '\0') {
            EXPECT_EQ(r.body, c.reply) << c.path << " " << c.body;
        }
    }
}

TEST(Guard, RefusalsInOrderBeforeAndAfterConfiguration) {
    ServiceEnv env;
    expect_replies(
        env,
        {
            {"/siyuan/notebooks", R"({"token":"t1","method":"saveOne"})", 400,
             R"({"detail":"token 不存在"})"},
            {"/siyuan/icon", R"({"token":"t1","end_point":1})", 400,
             R"({"detail":"token 不存在"})"},
            {"/siyuan/database", R"({"token":"t1","end_point":4})", 422, ""},
            {"/siyuan/notebooks", R"({"token":7})", 422, ""},
            {"/remote/repeat", R"({"token":"t1"})", 400, R"({"detail":"token 不存在"})"},
            {"/local/lack", R"({"token":"t1","remote":1})", 400, R"({"detail":"token 不存在"})"},
        });
    // The second batch depends on "t1" being a known token, so configuration must succeed first.
    ASSERT_EQ(env.configure("t1").json["data"]["result"], true);
    // The /remote/repeat body refused with 400 above gets 422 here. The body with the extra field
    // "x" still reaches the disabled-interface check.
    expect_replies(
        env, {
                 {"/siyuan/notebooks", R"({"token":"t1","end_point":1})", 400,
                  R"({"detail":"123云盘 配置未初始化"})"},
                 {"/siyuan/database", R"({"token":"t1","end_point":2})", 400,
                  R"({"detail":"PicGo 配置未初始化"})"},
                 {"/siyuan/notebooks", R"({"token":"other","end_point":1})", 400,
                  R"({"detail":"token 不存在"})"},
                 {"/siyuan/notebooks", R"({"token":"t1","method":"nothing"})", 200, "null"},
                 {"/siyuan/notebooks", R"({"token":"t1","end_point":3,"method":"uploadAll","x":1})",
                  200, R"({"data":{"result":false,"message":"接口被禁用"}})"},
                 {"/siyuan/notebooks", R"({"token":"t1","end_point":0,"method":"saveAll"})", 200,
                  R"({"data":{"result":false,"message":"接口被禁用"}})"},
                 {"/siyuan/notebooks", R"({"token":"t1","method":5})", 422, ""},
                 {"/remote/repeat", R"({"token":"t1"})", 422, ""},
                 {"/remote/repeat", R"({"token":"t1","remote":"1"})", 422, ""},
             });
}

// One 422 reply names all three bad fields, read from the last element of each loc, in the order
// they appear in the request. A form-encoded body to /config is refused with 422 as well.
TEST(Guard, RefusalBodiesNameEveryFailingField) {
    ServiceEnv env;
    const auto reply = env.post("/siyuan/icon", {{"token", 1}, {"toast", "no"}, {"end_point", -1}});
    ASSERT_EQ(reply.status, 422);
    std::vector<std::string> fields;
    for (const auto& e : reply.json["detail"])
        fields.push_back(e["loc"].back());
    EXPECT_EQ(fields, (std::vector<std::string>{"token", "toast", "end_point"}));
    const HttpResult form =
        env.service->post("/config", "a=b", "application/x-www-form-urlencoded");
    EXPECT_EQ(form.status, 422);
}

}  // namespace
