// The kernel stand-in's behaviour that the service's tests build on.
#include <gtest/gtest.h>

#include "support/fake_kernel.h"
#include "tools/net.h"

namespace {

Json post(const stub::FakeKernel& kernel, const std::string& call, const Json& body) {
    HttpExchange request;
    request.method = "POST";
    request.url = kernel.base_url() + "/api/" + call;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    const HttpResult result = http_blocking(request);
    EXPECT_FALSE(result.failed()) << result.error;
    EXPECT_EQ(result.status, 200) << result.body;
    return Json::parse(result.body);
}

Json sql(const stub::FakeKernel& kernel, const std::string& stmt) {
    return post(kernel, "query/sql", {{"stmt", stmt}});
}

Json ok(const Json& data) {
    return {{"code", 0}, {"msg", ""}, {"data", data}};
}

TEST(FakeKernel, RunsStatementsAsSentAndAnswersRowsInColumnOrder) {
    stub::FakeKernel kernel;
    kernel.add_document("d1", "it's");
    kernel.add_document("d2", "旅行 \"x\"");
    kernel.add_paragraph("p1", "d1", "![a](assets/a.png)");
    struct Case {
        std::string stmt;
        const char* rows;
    };
    const Case cases[] = {
        {"select id, length from blocks where content = 'it''s'", R"([{"id": "d1", "length": 0}])"},
        {"select id from blocks where content = '旅行 \"x\"'", R"([{"id": "d2"}])"},
        {"select count(*) as total from blocks as b where b.root_id = 'd1' and b.type in ('p')",
         R"([{"total": 1}])"},
        {"select b.id, b.markdown, (select content from blocks where id = b.root_id) as title "
         "from blocks as b where b.type in ('p') limit 200 offset 0",
         R"j([{"id": "p1", "markdown": "![a](assets/a.png)", "title": "it's"}])j"},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        EXPECT_EQ(sql(kernel, c.stmt), ok(Json::parse(c.rows))) << c.stmt;
        sent.push_back(c.stmt);
    }
    EXPECT_EQ(kernel.statements(), sent);
}

TEST(FakeKernel, RejectedStatementAnswersCodeMinusOneWithoutData) {
    stub::FakeKernel kernel;
    kernel.add_document("d1", "it's");
    const std::vector<std::string> rejected = {"select id from blocks where content = 'it's'",
                                               "select nothing from blocks"};
    for (const auto& stmt : rejected) {
        const Json reply = sql(kernel, stmt);
        EXPECT_EQ(reply["code"], -1) << stmt;
        EXPECT_TRUE(reply["data"].is_null()) << stmt;
        EXPECT_FALSE(reply["msg"].get<std::string>().empty()) << stmt;
    }
    EXPECT_EQ(kernel.statements(), rejected);
}

TEST(FakeKernel, IconAttributeIsFoundByPatternOnIal) {
    stub::FakeKernel kernel;
    kernel.add_document("d1", "first");
    kernel.add_document("d2", "second");
    kernel.set_attrs("d2", {{"icon", "1f600"}});
    const auto documents_with = [&](const std::string& icon) {
        return sql(kernel,
                   "select id from blocks as b where b.type in ('d') and b.ial like '%icon=\"" +
                       icon + "\"%'")["data"];
    };

    const Json set = {{"id", "d1"}, {"attrs", {{"icon", "1f600"}}}};
    EXPECT_EQ(post(kernel, "attr/setBlockAttrs", set), ok(nullptr));
    EXPECT_EQ(documents_with("1f600"), Json::parse(R"([{"id": "d1"}, {"id": "d2"}])"));

    post(kernel, "attr/setBlockAttrs", {{"id", "d1"}, {"attrs", {{"icon", "2b50"}}}});
    EXPECT_EQ(documents_with("1f600"), Json::parse(R"([{"id": "d2"}])"));
    EXPECT_EQ(documents_with("2b50"), Json::parse(R"([{"id": "d1"}])"));
    EXPECT_EQ(post(kernel, "attr/getBlockAttrs", {{"id", "d1"}}), ok({{"icon", "2b50"}}));
}

}  // namespace
