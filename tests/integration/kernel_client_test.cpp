// The kernel client against the stand-in kernel, which really executes the statements on SQLite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "interface/local.h"
#include "support/fake_kernel.h"
#include "support/log_watch.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"
#include "support/service_process.h"
#include "tools/async.h"
#include "tools/net.h"

namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// Holds a slash, plus, equals sign and space, so any encoding or trimming of the Authorization
// value breaks the header checks, and the log checks can search for it verbatim.
constexpr const char* kToken = "tOk3n/+= x";

// Drives the task to completion on run_to_end and hands back its value; optional avoids needing a
// default-constructible T, and a thrown exception leaves run_task, which the EXPECT_THROW cases
// rely on.
template <class T>
T run_task(Task<T> task) {
    std::optional<T> result;
    run_to_end([&]() -> Task<void> { result = co_await std::move(task); });
    return std::move(*result);
}

// Ids in reply order; at throws if a row has no id column.
Ids ids_of(const Json& rows) {
    Ids ids;
    for (const auto& row : rows)
        ids.push_back(row.at("id").get<std::string>());
    return ids;
}

// Every test starts from an empty stand-in kernel, the one the whole test process shares.
class KernelClient : public testing::Test {
  protected:
    // The header lives in a process-wide singleton, so it is swapped once for the suite and
    // restored afterwards for other suites.
    static void SetUpTestSuite() {
        saved_header_ = SiyuanConfig::instance().header;
        SiyuanConfig::instance().header = {{"Authorization", kToken}};
    }

    static void TearDownTestSuite() { SiyuanConfig::instance().header = saved_header_; }

    void SetUp() override { stub::fresh_process_kernel(); }

    static stub::FakeKernel& kernel() { return stub::process_kernel(); }

    // A block of `type` whose inline attributes hold `icon`.
    static void add_with_icon(const char* type, const std::string& id, const std::string& icon) {
        // The icon is pasted raw into the inline attribute text, e.g. icon it's and id d-quote
        // give {: icon="it's" id="d-quote"}, so quotes reach the stored ial.
        kernel().add_block({{"id", id},
                            {"root_id", id},
                            {"type", type},
                            {"ial", "{: icon=\"" + icon + "\" id=\"" + id + "\"}"}});
    }

    // Rows of one statement as the client returns them; the statement must be accepted.
    static Json rows_of(const std::string& stmt) {
        // EXPECT rather than ASSERT because this function returns a value; a rejected statement is
        // reported but its data is still returned.
        const Json reply = run_task(APISiyuan::async_sql_query(stmt));
        EXPECT_EQ(reply.at("code"), 0) << stmt << "\n" << reply.dump();
        return reply.at("data");
    }

  private:
    inline static HttpHeaders saved_header_;
};

TEST_F(KernelClient, PagingCountsThenFetchesPagesOfStep) {
    struct Case {
        int paragraphs;
        std::vector<long long> offsets;
    };
    // With step 200, a count statement always goes first, then one page per started 200 rows: 0
    // paragraphs send none, 200 send offset 0, 201 send offsets 0 and 200.
    const Case cases[] = {{0, {}}, {200, {0}}, {201, {0, 200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        const std::string doc = "doc-" + std::to_string(c.paragraphs);
        kernel().add_document(doc, "title of " + doc);
        // A heading in the document and a paragraph of another document must be left out of both
        // count and pages.
        kernel().add_block({{"id", doc + "-heading"}, {"root_id", doc}, {"type", "h"}});
        kernel().add_paragraph(doc + "-elsewhere", "another-doc", "not counted");
        Json expected_rows = Json::array();
        for (int i = 0; i < c.paragraphs; ++i) {
            const std::string id = doc + "-p" + std::to_string(i);
            kernel().add_paragraph(id, doc, "![" + id + "](assets/" + id + ".png)");
            expected_rows.push_back({{"id", id},
                                     {"markdown", "![" + id + "](assets/" + id + ".png)"},
                                     {"title", "title of " + doc}});
        }
        kernel().clear_history();
        // Pages come in id order, as the kernel sorts text.
        std::sort(expected_rows.begin(), expected_rows.end(),
                  [](const Json& a, const Json& b) { return a["id"] < b["id"]; });

        const std::string where = SQLWhere::paragraphs_of(doc);
        Json seen = Json::array();
        // The count, and how many statements had been sent when it was told.
        std::vector<long long> told;
        // Handlers are coroutines; co_return makes this one a Task even with nothing to await.
        const auto on_page = [&seen](const Json& rows) -> Task<void> {
            seen.insert(seen.end(), rows.begin(), rows.end());
            co_return;
        };
        // Recording how many statements were already sent proves on_total runs right after the
        // count, with 1 sent, before any page is asked for.
        const auto on_total = [&told](long long total) {
            told = {total, static_cast<long long>(kernel().statements().size())};
        };
        const long long total =
            run_task(APISiyuan::paging(where, paragraph_page_statement, 200, on_page, on_total));

        EXPECT_EQ(total, c.paragraphs);
        EXPECT_EQ(told, (std::vector<long long>{c.paragraphs, 1}));
        EXPECT_EQ(seen, expected_rows);
        // The exact statement list proves nothing extra is sent, such as a second count or a page
        // past the end.
        std::vector<std::string> expected_statements = {count_statement(where)};
        for (const long long offset : c.offsets)
            expected_statements.push_back(paragraph_page_statement(where, 200, offset));
        EXPECT_EQ(kernel().statements(), expected_statements);
    }
}

// Five paragraphs with step 2 give pages of 2, 2 and 1; at each handler start the count and the
// pages so far have been sent (2, 3, 4), and nothing more is sent during the 50 ms sleep.
TEST_F(KernelClient, NextPageIsSentOnlyAfterTheHandlerFinished) {
    kernel().add_document("doc", "t");
    for (const char* id : {"p0", "p1", "p2", "p3", "p4"})
        kernel().add_paragraph(id, "doc", "![m](m.png)");
    kernel().clear_history();

    std::vector<std::size_t> sent_at_start, sent_at_end;
    run_task(APISiyuan::paging(SQLWhere::paragraphs_of("doc"), id_page_statement, 2,
                               [&](const Json&) -> Task<void> {
                                   sent_at_start.push_back(kernel().statements().size());
                                   co_await async_sleep(50ms);
                                   sent_at_end.push_back(kernel().statements().size());
                               }));

    EXPECT_EQ(sent_at_start, (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(sent_at_end, sent_at_start);
}

// Quotes in ids must be escaped as literal text, so doc'1 and doc1 stay separate documents.
TEST_F(KernelClient, StatementsMatchValuesLiterally) {
    kernel().add_document("doc'1", "O'Brien's notes");
    kernel().add_paragraph("p'1", "doc'1", "![a](assets/a.png)");
    kernel().add_paragraph("p2", "doc'1", "![b](assets/b.png)");
    kernel().add_document("doc1", "the same id without the quote");
    kernel().add_paragraph("p3", "doc1", "![x](x.png)");
    // No "![": it can hold no picture, so the paragraph filters leave it out.
    kernel().add_paragraph("t1", "doc1", "text with ! and [brackets] but no picture");
    kernel().add_block({{"id", "h1"}, {"root_id", "doc'1"}, {"type", "h"}});
    struct Case {
        const char* name;
        std::string stmt;
        Ids ids;
    };
    // The quote sorts before 2, so the workspace order is p'1, p2, p3, and limit 1 offset 2 gives
    // p3.
    const Case cases[] = {
        {"document id with a quote",
         id_page_statement(SQLWhere::paragraphs_of("doc'1"), 200, 0),
         {"p'1", "p2"}},
        {"the id without its quote is another document",
         id_page_statement(SQLWhere::paragraphs_of("doc1"), 200, 0),
         {"p3"}},
        {"paragraphs of the workspace",
         id_page_statement(SQLWhere::paragraphs(), 200, 0),
         {"p'1", "p2", "p3"}},
        {"a text paragraph is not asked for",
         id_page_statement(SQLWhere::paragraphs_of("doc1") + " and b.id = 't1'", 200, 0),
         {}},
        {"limit and offset", id_page_statement(SQLWhere::paragraphs(), 1, 2), {"p3"}},
        {"block id with a quote", whole_block_statement(SQLWhere::block("p'1")), {"p'1"}},
        {"a quote cannot end the literal early",
         whole_block_statement(SQLWhere::block("x' or '1'='1")),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids_of(rows_of(c.stmt)), c.ids);
    }

    // The count statement yields one row whose only member is total.
    EXPECT_EQ(rows_of(count_statement(SQLWhere::paragraphs_of("doc'1"))),
              Json::parse(R"([{"total": 2}])"));
    // Limit 1 offset 1 picks the second paragraph, p2, with its document's title joined in.
    const Json page = rows_of(paragraph_page_statement(SQLWhere::paragraphs_of("doc'1"), 1, 1));
    EXPECT_EQ(page, Json::array({Json{{"id", "p2"},
                                      {"markdown", "![b](assets/b.png)"},
                                      {"title", "O'Brien's notes"}}}));
    const Json block = rows_of(whole_block_statement(SQLWhere::block("p'1")));
    ASSERT_EQ(block.size(), 1u);
    // The whole-block statement returns every column of the fake kernel's block row, 21 in all.
    EXPECT_EQ(block[0].size(), 21u);
    EXPECT_EQ(block[0]["markdown"], "![a](assets/a.png)");
}

// The icon goes into a LIKE pattern, so _ matches one character (1f6_0 finds 1f600 and 1f610 but
// not 1f6000) and % any run (2b% finds 2b50, 2b55 and 2b); only type d counts, so p-600 stays out.
TEST_F(KernelClient, GetDocByIconMatchesTheIconAsLikePattern) {
    add_with_icon("d", "d-quote", "it's");
    add_with_icon("d", "d-noquote", "its");
    add_with_icon("d", "d-600", "1f600");
    add_with_icon("d", "d-610", "1f610");
    add_with_icon("d", "d-6000", "1f6000");
    add_with_icon("d", "d-2b50", "2b50");
    add_with_icon("d", "d-2b55", "2b55");
    add_with_icon("d", "d-2b", "2b");
    add_with_icon("d", "d-3b50", "3b50");
    add_with_icon("p", "p-600", "1f600");
    struct Case {
        std::string icon;
        int step;
        Ids ids;
        std::size_t statements;
    };
    // Statements are the count plus one per page: three 2b% matches at step 2 take two pages, 3 in
    // all, and no match stops after the count alone.
    const Case cases[] = {
        {"it's", 200, {"d-quote"}, 2},
        {"1f6_0", 200, {"d-600", "d-610"}, 2},
        {"2b%", 2, {"d-2b50", "d-2b55", "d-2b"}, 3},
        {"no-such-icon", 200, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        kernel().clear_history();
        EXPECT_EQ(run_task(ISiyuan::GetDocByIcon(c.icon, c.step)), c.ids);
        EXPECT_EQ(kernel().statements().size(), c.statements);
    }
}

TEST_F(KernelClient, StatementArrivesIntactAndIsLoggedAsSent) {
    // Non-ASCII text, double quotes and a backslash must reach the kernel unchanged even though
    // the request body is pure ASCII, as checked below.
    const std::string content = "旅行 \"日记\" a\\b";
    kernel().add_document("d1", content);
    const std::string stmt = "select id from blocks where content = '" + content + "'";
    const stub::LogWatch log(stub::logger_file("api_siyuan"));

    EXPECT_EQ(rows_of(stmt), Json::parse(R"([{"id": "d1"}])"));

    EXPECT_EQ(kernel().statements(), std::vector<std::string>{stmt});
    const std::string body = kernel().requests().back().body;
    EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << body;
    // Exactly one INFO line, ending with the statement as sent.
    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                testing::EndsWith("[INFO] api_siyuan - APISiyuan.async_sql_query | stmt:" + stmt));
}

TEST_F(KernelClient, CallsCarryTheTokenAndTheirMembersInOrderAndReturnTheReplyUnchanged) {
    // Not the kernel's usual status or members: the client looks at neither.
    const std::string reply =
        R"({"msg": "不", "code": 7, "data": {"k": [1, "二"]}, "extra": null})";
    kernel().answer_with(stub::json_response(reply, 503));
    struct Case {
        std::function<Task<Json>()> call;
        std::string path;
        std::string body;
        std::size_t log_lines;
    };
    const Case cases[] = {
        {[] { return APISiyuan::async_sql_query("select 1"); }, "/api/query/sql",
         R"({"stmt": "select 1"})", 1},
        {[] { return APISiyuan::get_block_attr("b1"); }, "/api/attr/getBlockAttrs",
         R"({"id": "b1"})", 0},
        {[] {
             return APISiyuan::set_block_attr("b1", {{"custom-record", "{}"}, {"名", "值"}});
         },
         "/api/attr/setBlockAttrs",
         R"({"id": "b1", "attrs": {"custom-record": "{}", "\u540d": "\u503c"}})", 0},
        {[] { return APISiyuan::update_block("b1", "![a](x \"t\")"); }, "/api/block/updateBlock",
         R"j({"dataType": "markdown", "id": "b1", "data": "![a](x \"t\")"})j", 0},
        {[] { return APISiyuan::async_push_msg("完成"); }, "/api/notification/pushMsg",
         R"({"msg": "\u5b8c\u6210", "timeout": 7000})", 0},
        {[] { return APISiyuan::get_block_kramdown("b1"); }, "/api/block/getBlockKramdown",
         R"({"id": "b1"})", 0},
        {[]() -> Task<Json> { co_return *co_await APISiyuan::get_attribute_view("v1"); },
         "/api/av/getAttributeView", R"({"id": "v1"})", 0},
        {[]() -> Task<Json> {
             Json value = {{"mAsset", Json::array()}};
             // Both view calls return an optional, dereferenced here since the 503 reply still
             // parses; the body repeats itemID as rowID.
             co_return *co_await APISiyuan::set_attribute_view_block_attr("v1", "k1", "i1", value);
         },
         "/api/av/setAttributeViewBlockAttr",
         R"({"avID": "v1", "keyID": "k1", "itemID": "i1", "rowID": "i1", "value": {"mAsset": []}})",
         0},
        {[]() -> Task<Json> { co_return APISiyuan::push_err_msg("失败"); },
         "/api/notification/pushErrMsg", R"({"msg": "\u5931\u8d25", "timeout": 7000})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const stub::LogWatch log(stub::logger_file("api_siyuan"));
        kernel().clear_history();

        // The reply object must come back equal to the raw text parsed, whatever its code and
        // status.
        EXPECT_EQ(run_task(c.call()), Json::parse(reply));

        const auto requests = kernel().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].header("authorization"), kToken);
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        EXPECT_EQ(requests[0].body, c.body);
        EXPECT_EQ(log.new_lines().size(), c.log_lines);
    }
}

// A closed connection or a non-HTTP answer raises runtime_error, while an HTTP reply whose body is
// not JSON raises Json::parse_error, whatever its status.
TEST_F(KernelClient, BrokenConnectionOrReplyThatIsNotJsonRaises) {
    struct Case {
        const char* name;
        stub::Response reply;
        bool transport;
    };
    const Case cases[] = {
        {"connection closed without a reply", {.raw = ""}, true},
        {"not HTTP", {.raw = "hello\r\n\r\n"}, true},
        {"text page", {.body = "<html>busy</html>"}, false},
        {"not found", {.status = 404, .body = "404 page not found"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel().answer_with(c.reply);
        // Only for the 404 text page does get_attribute_view return nullopt instead of raising.
        if (!c.transport && c.reply.status == 404) {
            EXPECT_EQ(run_task(APISiyuan::get_attribute_view("v1")), std::nullopt);
        }
        const auto expect_raise = [&](const std::function<void()>& call) {
            if (c.transport)
                EXPECT_THROW(call(), std::runtime_error);
            else
                EXPECT_THROW(call(), Json::parse_error);
        };
        expect_raise([] { run_task(APISiyuan::async_sql_query("select 1")); });
        expect_raise([] { run_task(APISiyuan::async_push_msg("m")); });
        // push_err_msg blocks, so it is called directly rather than through run_task.
        expect_raise([] { APISiyuan::push_err_msg("m"); });
    }
}

TEST_F(KernelClient, PagingThrowsWhenTheCountGivesNoRow) {
    kernel().add_document("doc", "t");
    kernel().add_paragraph("p1", "doc", "m");
    struct Case {
        const char* name;
        std::string where;
        std::optional<stub::Response> reply;
    };
    // Three ways the count gives no row: the kernel rejects the statement, rejects with null data,
    // or returns an empty array; each must throw after the count request alone, before any page.
    const Case cases[] = {
        {"statement rejected by the kernel", "b.no_such_column = 1", std::nullopt},
        {"rejection without data", SQLWhere::paragraphs(),
         stub::json_response(R"({"code": -1, "msg": "no", "data": null})")},
        {"no rows", SQLWhere::paragraphs(),
         stub::json_response(R"({"code": 0, "msg": "", "data": []})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's canned answer so the first case runs its statement for real.
        kernel().answer_normally();
        if (c.reply)
            kernel().answer_with(*c.reply, "/api/query/sql");
        kernel().clear_history();
        int pages = 0;
        EXPECT_THROW(run_task(APISiyuan::paging(c.where, id_page_statement, 200,
                                                [&pages](const Json&) -> Task<void> {
                                                    ++pages;
                                                    co_return;
                                                })),
                     std::runtime_error);
        EXPECT_EQ(kernel().requests().size(), 1u);
        EXPECT_EQ(pages, 0);
    }
}

TEST_F(KernelClient, ARefusedPageEndsThePagingAndAnEmptyPageStopsIt) {
    kernel().add_document("doc", "t");
    for (const char* id : {"p0", "p1", "p2", "p3", "p4"})
        kernel().add_paragraph(id, "doc", "![](assets/a.png)");
    const std::string where = SQLWhere::paragraphs_of("doc");
    const stub::LogWatch log(stub::logger_file("api_siyuan"));
    // Pages from offset 2 get a condition that is always false, so the second page comes back
    // empty.
    const auto no_rows_after_two = [](const std::string& w, int limit, long long offset) {
        return offset < 2 ? id_page_statement(w, limit, offset)
                          : id_page_statement(w + " and 0", limit, offset);
    };
    // From offset 2 the statement names a column that does not exist, so the kernel rejects the
    // second page.
    const auto broken_second_page = [](const std::string& w, int limit, long long offset) {
        return offset < 2 ? id_page_statement(w, limit, offset) : "select nope from blocks";
    };
    struct Case {
        const char* name;
        APISiyuan::PageStatement page;
        bool raises;
        std::vector<std::size_t> page_sizes;
    };
    const Case cases[] = {
        {"empty page", no_rows_after_two, false, {2}},
        {"execution error", broken_second_page, true, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel().clear_history();
        std::vector<std::size_t> sizes;
        const auto handler = [&sizes](const Json& rows) -> Task<void> {
            sizes.push_back(rows.size());
            co_return;
        };
        // Five paragraphs at step 2: the empty second page ends paging with the counted total 5,
        // while the rejected one raises.
        if (c.raises)
            EXPECT_THROW(run_task(APISiyuan::paging(where, c.page, 2, handler)),
                         std::runtime_error);
        else
            EXPECT_EQ(run_task(APISiyuan::paging(where, c.page, 2, handler)), 5);
        EXPECT_EQ(sizes, c.page_sizes);
        EXPECT_EQ(kernel().statements().size(), 3u);  // count, a full page, the last one sent
    }
    // Only the execution error logs, with the code 1 and message the kernel returned.
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0],
                testing::EndsWith("APISiyuan.paging | kernel refused the page statement | "
                                  "code:1 msg:no such column: nope"));

    // A kernel started read-only refuses with an object as `data`.
    kernel().before_next_call("/api/query/sql", [] {
        kernel().before_next_call("/api/query/sql", [] {
            kernel().answer_with(stub::json_response(
                R"({"code": -1, "msg": "read-only", "data": {"closeTimeout": 5000}})"));
        });
    });
    int pages = 0;
    EXPECT_THROW(run_task(APISiyuan::paging(where, id_page_statement, 200,
                                            [&pages](const Json&) -> Task<void> {
                                                ++pages;
                                                co_return;
                                            })),
                 std::runtime_error);
    EXPECT_EQ(pages, 0);
}

// With the lock password set the kernel refuses the token; both the async query and the blocking
// push_err_msg throw, each logs the path without its /api/ prefix, and no toast is left.
TEST_F(KernelClient, ARefusedTokenEndsTheCallWithALineThatHoldsNoToken) {
    kernel().add_document("doc", "t");
    kernel().set_lock_password(true);
    const stub::LogWatch log(stub::logger_file("api_siyuan"));
    EXPECT_THROW(run_task(APISiyuan::async_sql_query("select 1")), std::runtime_error);
    EXPECT_THROW(APISiyuan::push_err_msg("失败"), std::runtime_error);
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], testing::EndsWith("[ERROR] api_siyuan - APISiyuan.async_sql_query | "
                                             "kernel refused the token | path:query/sql "
                                             "msg:Auth failed [session]"));
    EXPECT_THAT(errors[1],
                testing::EndsWith("APISiyuan.push_err_msg | kernel refused the token | "
                                  "path:notification/pushErrMsg msg:Auth failed [session]"));
    // No line the calls logged may contain the token.
    for (const auto& line : log.new_lines())
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_TRUE(kernel().toasts().empty());
}

}  // namespace
