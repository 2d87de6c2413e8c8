// The kernel stand-in answers as the real kernel does; the service's tests build on this.
#include <gtest/gtest.h>

#include "support/fake_kernel.h"
#include "support/temp_dir.h"
#include "tools/net.h"

namespace {

using stub::block_id;

// Keeps the HTTP status, the raw body and its parsed form side by side, because some checks need
// the exact bytes (escapes) and others the structure.
struct Reply {
    long status = 0;
    std::string text;
    Json json;
};

// Posts `body` as JSON to `/api/<path>` on the kernel's base URL and returns what came back. An
// empty `authorization` means no Authorization header is sent at all; the locked cases with "" in
// the auth table depend on that.
Reply call(const stub::FakeKernel& kernel, const std::string& path, const Json& body,
           const std::string& authorization = "") {
    HttpExchange request;
    request.method = "POST";
    request.url = kernel.base_url() + "/api/" + path;
    request.headers = {{"Content-Type", "application/json"}};
    if (!authorization.empty())
        request.headers.emplace_back("Authorization", authorization);
    request.body = body.dump();
    const HttpResult result = http_blocking(request);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void; a
    // transport failure is recorded and the test goes on with whatever the result holds.
    EXPECT_FALSE(result.failed()) << result.error;
    // Parsed with exceptions off, so a body that is not JSON yields a discarded value instead of
    // throwing.
    return {result.status, result.body, Json::parse(result.body, nullptr, false)};
}

// Kernel refusals still arrive with HTTP 200 and a nonzero `code` in the body, so this demands 200
// and leaves the envelope to the caller. Only the 401 and 404 checks go through `call` directly.
Json post(const stub::FakeKernel& kernel, const std::string& path, const Json& body) {
    const Reply reply = call(kernel, path, body);
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.json;
}

// Runs one statement through `query/sql`; the rows come back under `data` as one object per row.
Json sql(const stub::FakeKernel& kernel, const std::string& stmt) {
    return post(kernel, "query/sql", {{"stmt", stmt}});
}

// Success envelope. Whole-JSON equality is used against it, so `msg` must be exactly empty and
// `code` exactly 0.
Json ok(const Json& data) {
    return {{"code", 0}, {"msg", ""}, {"data", data}};
}

// Builds `[{"id": ...}]` in the order given. Arrays compare element by element, so the order here
// is the table order the test expects; an empty list gives `[]`.
Json id_rows(const std::vector<std::string>& ids) {
    Json rows = Json::array();
    for (const auto& id : ids)
        rows.push_back({{"id", id}});
    return rows;
}

// Refusal envelope with `data` null. It differs from the 401 body, which has no `data` member, and
// from the read-only body, whose `data` is an object.
Json refused(int code, const std::string& msg) {
    return {{"code", code}, {"msg", msg}, {"data", nullptr}};
}

TEST(FakeKernel, RunsStatementsAsSentAndAnswersRowsWithSortedMembers) {
    stub::FakeKernel kernel;
    // The apostrophe forces SQL quote doubling (`'it''s'`) in the statements below.
    kernel.add_document("d1", "it's");
    // Holds HTML-special characters, quotes and non-ASCII text, so both matching and the raw reply
    // escaping are exercised.
    kernel.add_document("d2", "旅行 \"x\" <b> & c");
    kernel.add_paragraph("p1", "d1", "![a](assets/a.png)");
    struct Case {
        std::string stmt;
        const char* rows;
    };
    // The first case selects `length` before `id`, while the expected row lists them by name. The
    // third uses an alias and `in (...)`; only p1 sits under d1, so total is 1. The fourth uses a
    // correlated subquery, so the paragraph row carries its document's content "it's" as `title`.
    const Case cases[] = {
        {"select length, id from blocks where content = 'it''s'", R"([{"id": "d1", "length": 0}])"},
        {"select id from blocks where content = '旅行 \"x\" <b> & c'", R"([{"id": "d2"}])"},
        {"select count(*) as total from blocks as b where b.root_id = 'd1' and b.type in ('p')",
         R"([{"total": 1}])"},
        {"select b.markdown, b.id, (select content from blocks where id = b.root_id) as title "
         "from blocks as b where b.type in ('p') limit 200 offset 0",
         R"j([{"id": "p1", "markdown": "![a](assets/a.png)", "title": "it's"}])j"},
        {"select content from blocks where id = 'd2'", R"([{"content": "旅行 \"x\" <b> & c"}])"},
    };
    // Collects each statement in the order sent, so the kernel's log can be compared as an exact,
    // unaltered sequence.
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        EXPECT_EQ(sql(kernel, c.stmt), ok(Json::parse(c.rows))) << c.stmt;
        sent.push_back(c.stmt);
    }
    // Checked before the raw call below, which would otherwise add one more statement to the log.
    EXPECT_EQ(kernel.statements(), sent);
    // HTML characters travel as \u escapes, as Go writes them.
    const Reply raw =
        call(kernel, "query/sql", {{"stmt", "select content from blocks where id = 'd2'"}});
    EXPECT_NE(raw.text.find(R"(\u003cb\u003e \u0026 c)"), std::string::npos) << raw.text;
}

TEST(FakeKernel, ASelectWithoutLimitGivesAtMostTheSearchLimit) {
    stub::FakeKernel kernel;
    // Seventy rows, six more than the 64-row cap, so any truncation shows.
    for (int i = 0; i < 70; ++i)
        kernel.add_paragraph("p" + std::to_string(i), "d", "m");
    EXPECT_EQ(sql(kernel, "select id from blocks")["data"].size(), 64u);
    // A trailing semicolon still counts as a statement without a limit, so the cap applies.
    EXPECT_EQ(sql(kernel, "select id from blocks;")["data"].size(), 64u);
    // An explicit limit overrides the cap; all 70 rows come back.
    EXPECT_EQ(sql(kernel, "select id from blocks limit 70")["data"].size(), 70u);
    // A limit inside a subquery is kept as written: the in-list holds one id, so one row.
    EXPECT_EQ(
        sql(kernel, "select id from blocks where id in (select id from blocks limit 1)")["data"]
            .size(),
        1u);
    // The aggregate still counts all 70 rows, so the cap trims only the rows returned, not the
    // rows the statement reads.
    EXPECT_EQ(sql(kernel, "select count(*) as total from blocks")["data"],
              Json::parse(R"([{"total": 70}])"));
}

TEST(FakeKernel, RefusedStatementsAnswerACodeAndNoData) {
    stub::FakeKernel kernel;
    kernel.add_document("d1", "it's");
    struct Case {
        Json body;
        Json reply;
    };
    // An unescaped quote and an unknown column are SQL errors with code 1. Two statements, a
    // whitespace-only stmt and a missing stmt are request errors with code -1, each with its own
    // message; whitespace alone counts as empty.
    const Case cases[] = {
        {{{"stmt", "select id from blocks where content = 'it's'"}},
         refused(1, "near \"s\": syntax error")},
        {{{"stmt", "select nope from blocks"}}, refused(1, "no such column: nope")},
        {{{"stmt", "select 1; select 2"}}, refused(-1, "SQL statement is not single")},
        {{{"stmt", "  "}}, refused(-1, "Field [stmt] must not be empty")},
        {Json::object(), refused(-1, "Field [stmt] is required")},
    };
    // Sent through `post`, so each refusal is also checked to come back as HTTP 200.
    for (const auto& c : cases)
        EXPECT_EQ(post(kernel, "query/sql", c.body), c.reply) << c.body;
}

TEST(FakeKernel, AWrongPrefixedTokenOrALockPasswordIsRefusedWith401) {
    stub::FakeKernel kernel;
    const Json stmt = {{"stmt", "select 1 as one"}};
    // The accepted header is the word "Token", one space, then the kernel's token.
    const std::string right = std::string("Token ") + stub::FakeKernel::kToken;
    struct Case {
        bool locked;
        std::string authorization;
        long status;
        std::string msg;
    };
    // Unlocked, no header or bare text without a scheme word passes, while a scheme word with a
    // wrong value fails on the header. Lowercase "token" counts as wrong. Locked, an absent or
    // bare header fails on the session, the right token passes, and a wrong token fails on the
    // header.
    const Case cases[] = {
        {false, "", 200, ""},
        {false, "any bare text", 200, ""},
        {false, right, 200, ""},
        {false, "Bearer wrong", 401, "Auth failed [header: Authorization]"},
        {false, "token wrong", 401, "Auth failed [header: Authorization]"},
        {true, "any bare text", 401, "Auth failed [session]"},
        {true, "", 401, "Auth failed [session]"},
        {true, right, 200, ""},
        {true, "Token wrong", 401, "Auth failed [header: Authorization]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization + (c.locked ? " locked" : ""));
        // Set on every case because the lock is state of the one kernel reused across the table.
        kernel.set_lock_password(c.locked);
        const Reply reply = call(kernel, "query/sql", stmt, c.authorization);
        EXPECT_EQ(reply.status, c.status);
        // A 401 body holds only `code` and `msg`, so it is compared in full rather than through
        // `refused`.
        if (c.status == 401)
            EXPECT_EQ(reply.json, Json({{"code", -1}, {"msg", c.msg}}));
        else
            EXPECT_EQ(reply.json, ok(Json::parse(R"([{"one": 1}])")));
    }
    // The last case left the lock on and no header is sent, yet an unknown route still answers
    // 404.
    EXPECT_EQ(call(kernel, "query/nothing", stmt).status, 404);
}

TEST(FakeKernel, BlockCallsTakeOnlyWellFormedIdsAndBodies) {
    stub::FakeKernel kernel;
    // `block_id` makes an id in the kernel's format; the bare "d1" sent below is not one.
    const std::string doc = block_id("d1");
    kernel.add_document(doc, "t");
    const Json invalid = refused(-1, "invalid ID argument");
    // The body carries every member any of the four calls reads, so the malformed id is the only
    // cause of refusal.
    for (const char* path : {"attr/getBlockAttrs", "attr/setBlockAttrs", "block/updateBlock",
                             "block/getBlockKramdown"})
        EXPECT_EQ(
            post(
                kernel, path,
                {{"id", "d1"}, {"attrs", Json::object()}, {"dataType", "markdown"}, {"data", "x"}}),
            invalid)
            << path;
    // A well-formed but unknown id reads as an empty attribute set, not an error.
    EXPECT_EQ(post(kernel, "attr/getBlockAttrs", {{"id", block_id("none")}}), ok(Json::object()));
    // Writing attributes to an unknown id is refused; only the code is pinned, not the message.
    EXPECT_EQ(post(kernel, "attr/setBlockAttrs",
                   {{"id", block_id("none")}, {"attrs", {{"a", "b"}}}})["code"],
              -1);
    // A missing member makes the kernel's handler panic, after its answer was already set.
    EXPECT_EQ(post(kernel, "attr/setBlockAttrs", {{"id", doc}}), ok(nullptr));
    // A string where the attribute object belongs gets the same success answer as a missing
    // member.
    EXPECT_EQ(post(kernel, "attr/setBlockAttrs", {{"id", doc}, {"attrs", "x"}}), ok(nullptr));
    // Converting the C string to Json makes the body a JSON string, not an object. That alone
    // draws code -1; HTTP status is not checked here.
    const Reply not_json = call(kernel, "attr/getBlockAttrs", "not json");
    EXPECT_EQ(not_json.json["code"], -1);
}

TEST(FakeKernel, AttributeWritesFollowTheKernelsRules) {
    stub::FakeKernel kernel;
    const std::string doc = block_id("d1");
    kernel.add_document(doc, "旅行");
    const auto set = [&](const Json& attrs) {
        return post(kernel, "attr/setBlockAttrs", {{"id", doc}, {"attrs", attrs}});
    };
    // Leading spaces and the trailing non-breaking space are trimmed, so custom-a is stored as
    // "padded".
    EXPECT_EQ(set({{"custom-a", "  padded \u00a0"}, {"custom-b", "x"}, {"custom-c", "y"}}),
              ok(nullptr));
    // An empty string and null both delete the attribute, and the upper-case name is stored in
    // lower case as custom-d.
    EXPECT_EQ(set({{"custom-b", ""}, {"custom-c", nullptr}, {"Custom-D", "upper"}}), ok(nullptr));
    // One non-string value refuses the whole write: custom-e never appears in the attributes read
    // below, so nothing from this call lands.
    EXPECT_EQ(set({{"custom-e", "kept out"}, {"custom-f", 5}}),
              refused(-1, "the value of attr [custom-f] must be a string"));
    // The emoji icon is stored as "1f600", the form read back below.
    EXPECT_EQ(set({{"icon", "😀"}}), ok(nullptr));
    EXPECT_EQ(set({{"custom-g", "a&b <c> \"d\" {e} it's\nf"}}), ok(nullptr));

    // Read back via the block call: stored values are raw, and id, title and type are added.
    // `updated` keeps the value set when the block was added, because attribute writes leave it
    // alone.
    const Json attrs = post(kernel, "attr/getBlockAttrs", {{"id", doc}})["data"];
    EXPECT_EQ(
        attrs,
        Json::parse(R"({"custom-a": "padded", "custom-d": "upper",
        "custom-g": "a&b <c> \"d\" {e} it's\nf", "icon": "1f600", "id": ")" +
                    doc + R"(", "title": "旅行", "type": "doc", "updated": "20240101000000"})"));
    // The SQL `ial` column lists members by name with values escaped. `&`, `<`, `>` and `"` become
    // entities, braces become `&#123;` and `&#125;`, the apostrophe stays, and the newline becomes
    // `_esc_newline_`.
    const Json ial =
        sql(kernel, "select ial from blocks where id = '" + doc + "'")["data"][0]["ial"];
    EXPECT_EQ(
        ial,
        "{: custom-a=\"padded\" custom-d=\"upper\" custom-g=\"a&amp;b &lt;c&gt; &quot;d&quot; "
        "&#123;e&#125; it's_esc_newline_f\" icon=\"1f600\" id=\"" +
            doc + "\" title=\"旅行\" type=\"doc\" updated=\"20240101000000\"}");
}

TEST(FakeKernel, AnUpdateKeepsOnlyTheAttributesItsMarkdownCarries) {
    stub::FakeKernel kernel;
    const std::string p = block_id("p1");
    // bookmark, custom-riff-decks and custom-x are set so the update below can drop one of them
    // and keep the others.
    kernel.add_paragraph(
        p, block_id("d1"), "![a](assets/a.png)",
        {{"bookmark", "书签"}, {"custom-riff-decks", "deck"}, {"custom-x", "a&b"}});
    // The kramdown is the markdown, a newline, then the IAL line with id and updated added to the
    // stored attributes.
    const Json kramdown = post(kernel, "block/getBlockKramdown", {{"id", p}})["data"];
    EXPECT_EQ(kramdown["kramdown"],
              "![a](assets/a.png)\n{: bookmark=\"书签\" custom-riff-decks=\"deck\" "
              "custom-x=\"a&amp;b\" id=\"" +
                  p + "\" updated=\"20240101000000\"}");

    // The new markdown's IAL omits custom-riff-decks and updated.
    const std::string carried =
        "![a](https://x/a.png)\n{: bookmark=\"书签\" custom-x=\"a&amp;b\" id=\"" + p + "\"}";
    const Json reply =
        post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", carried}, {"id", p}});
    EXPECT_EQ(reply["code"], 0);
    // The update answers with a list of transactions; the first operation's action is "update".
    EXPECT_EQ(reply["data"][0]["doOperations"][0]["action"], "update");
    EXPECT_EQ(kernel.markdown(p), "![a](https://x/a.png)");
    Json attrs = kernel.attrs(p);
    // An update stamps a new `updated`, so that member is removed before comparing the rest.
    EXPECT_NE(attrs["updated"], "20240101000000");
    attrs.erase("updated");
    // custom-riff-decks is gone because the IAL no longer carries it, and custom-x is unescaped
    // back to "a&b".
    EXPECT_EQ(attrs, Json({{"bookmark", "书签"}, {"custom-x", "a&b"}, {"id", p}}));

    // Markdown with no IAL line leaves only the two members the kernel adds itself.
    post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", "plain"}, {"id", p}});
    attrs = kernel.attrs(p);
    EXPECT_EQ(attrs.size(), 2u) << attrs;  // id and updated
    // An unknown id gives empty kramdown on read, but an update of it is refused.
    EXPECT_EQ(
        post(kernel, "block/getBlockKramdown", {{"id", block_id("gone")}})["data"]["kramdown"], "");
    EXPECT_EQ(post(kernel, "block/updateBlock",
                   {{"dataType", "markdown"}, {"data", "x"}, {"id", block_id("gone")}})["code"],
              -1);
}

// Links are stored as sent; SQL shows a destination's spaces as "%20" whatever was stored, and
// getBlockKramdown gives them as stored (a kernel before 3.3.0 as SQL does).
TEST(FakeKernel, LinksAreStoredAsSentAndSqlShowsTheirSpacesEscaped) {
    stub::FakeKernel kernel;
    const std::string p = block_id("p1");
    kernel.add_paragraph(p, "d", "old");
    // The markdown mixes a spaced path with a title, an angle-bracketed destination, an already
    // escaped `%20`, a URL with parentheses and a space, and prose spaces.
    const std::string sent =
        "![a b](assets/my cat.png \"a title\") ![](<assets/x y.png>) ![](assets/p%20q.png) "
        "![](https://h/a(1) b.png) text with spaces";
    post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", sent}, {"id", p}});
    // Only the angle brackets are removed on storing; raw spaces and the existing `%20` stay as
    // sent.
    const std::string stored =
        "![a b](assets/my cat.png \"a title\") ![](assets/x y.png) ![](assets/p%20q.png) "
        "![](https://h/a(1) b.png) text with spaces";
    EXPECT_EQ(kernel.markdown(p), stored);
    const auto kramdown = [&] {
        const std::string text =
            post(kernel, "block/getBlockKramdown", {{"id", p}})["data"]["kramdown"];
        // Cuts at the last newline to drop the IAL line the call appends.
        return text.substr(0, text.rfind('\n'));
    };
    EXPECT_EQ(kramdown(), stored);
    // Only spaces inside link destinations become `%20`; the title, the existing `%20` and the
    // prose are untouched.
    const std::string exported =
        "![a b](assets/my%20cat.png \"a title\") ![](assets/x%20y.png) ![](assets/p%20q.png) "
        "![](https://h/a(1)%20b.png) text with spaces";
    EXPECT_EQ(sql(kernel, "select markdown from blocks")["data"][0]["markdown"], exported);
    // Switches getBlockKramdown to the SQL form.
    kernel.set_kramdown_exported(true);
    EXPECT_EQ(kramdown(), exported);
}

TEST(FakeKernel, SqlSeesWritesOnlyAfterTheIndexLag) {
    stub::FakeKernel kernel;
    const std::string p = block_id("p1");
    kernel.add_paragraph(p, "d", "old");
    // An hour's lag keeps the update from reaching SQL while the test runs.
    kernel.set_index_lag(std::chrono::hours(1));
    post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", "new"}, {"id", p}});
    kernel.add_paragraph(block_id("p2"), "d", "added");  // test setup is seen at once
    // SQL still shows the old text, alongside p2, which was added by test setup.
    EXPECT_EQ(sql(kernel, "select markdown from blocks")["data"],
              Json::parse(R"([{"markdown": "old"}, {"markdown": "added"}])"));
    const Json kramdown = post(kernel, "block/getBlockKramdown", {{"id", p}})["data"]["kramdown"];
    // Block calls see the new text at once; the fourth character is the newline before the IAL.
    EXPECT_EQ(kramdown.get<std::string>().substr(0, 4), "new\n");
    // Applies pending writes to SQL immediately instead of waiting out the lag.
    kernel.settle_index();
    // A rewritten block moves to the end of the table.
    EXPECT_EQ(sql(kernel, "select markdown from blocks")["data"],
              Json::parse(R"([{"markdown": "added"}, {"markdown": "new"}])"));
}

TEST(FakeKernel, ToastsNeedTextAndAnswerAnId) {
    stub::FakeKernel kernel;
    // The message is stored trimmed, as the toast list below shows.
    const Json first = post(kernel, "notification/pushMsg", {{"msg", "  完成 "}});
    EXPECT_EQ(first["code"], 0);
    // Only the id's length is pinned, not its characters.
    EXPECT_EQ(first["data"]["id"].get<std::string>().size(), 7u);
    EXPECT_EQ(post(kernel, "notification/pushErrMsg", {{"msg", "失败"}, {"timeout", 100}})["code"],
              0);
    // A whitespace-only message is refused and never recorded.
    EXPECT_EQ(post(kernel, "notification/pushMsg", {{"msg", " "}}),
              refused(-1, "Field [msg] must not be empty"));
    // A timeout sent as a string is answered as done with no id and adds no toast, so the list
    // below holds two.
    EXPECT_EQ(post(kernel, "notification/pushMsg", {{"msg", "x"}, {"timeout", "7000"}}),
              ok(nullptr));
    // The first toast, sent without a timeout, is recorded with 7000; the error toast keeps its
    // 100 and is flagged.
    EXPECT_EQ(kernel.toasts(),
              (std::vector<stub::Toast>{{"完成", 7000, false}, {"失败", 100, true}}));
}

TEST(FakeKernel, ViewsLiveInACacheThatOutsideWritesDoNotReach) {
    stub::FakeKernel kernel;
    stub::TempDir data;
    kernel.set_data_dir(data.path());
    const std::string av = "20240101000000-view001";
    // Views are read from `storage/av/<id>.json` under the data directory.
    const std::string file = data / ("storage/av/" + av + ".json");
    const Json view = Json::parse(R"({"spec": 5, "id": ")" + av + R"(", "keyValues": [
        {"key": {"id": "k1", "type": "mAsset"}, "values": [
            {"id": "c1", "keyID": "k1", "blockID": "r1", "type": "mAsset",
             "mAsset": [{"type": "image", "name": "", "content": "assets/a&b.png"}]}]},
        {"key": {"id": "k2", "type": "mAsset"}}]})");
    // Written indented so the later check can tell the kernel's own rewrite apart by its lack of
    // spaces.
    stub::write_text(file, view.dump(4));
    // The view comes back wrapped as the `av` member of `data`.
    EXPECT_EQ(post(kernel, "av/getAttributeView", {{"id", av}}), ok({{"av", view}}));

    // Overwritten from outside after the first read; the next read still returns the cached view.
    stub::write_text(file, "{\"outside\": true}");
    EXPECT_EQ(post(kernel, "av/getAttributeView", {{"id", av}})["data"]["av"], view);
    const Json value = {
        {"mAsset",
         Json::array({{{"type", "image"}, {"name", ""}, {"content", "https://x/a.png"}}})}};
    // The cell is addressed by view, column (keyID) and row (itemID). The answer echoes the value
    // with a fresh `updatedAt`.
    const Json set = post(kernel, "av/setAttributeViewBlockAttr",
                          {{"avID", av}, {"keyID", "k1"}, {"itemID", "r1"}, {"value", value}});
    EXPECT_EQ(set["data"]["value"]["mAsset"], value["mAsset"]);
    // Only the written cell's mAsset and its new `updatedAt` differ from the loaded view.
    Json expected = view;
    expected["keyValues"][0]["values"][0]["mAsset"] = value["mAsset"];
    expected["keyValues"][0]["values"][0]["updatedAt"] = set["data"]["value"]["updatedAt"];
    EXPECT_EQ(kernel.view(av), expected);
    // Written as Go writes it, empty members left out.
    EXPECT_EQ(Json::parse(stub::read_text(file)), expected);
    // No space anywhere means the file was rewritten compactly from the cache, replacing the
    // outside content.
    EXPECT_EQ(stub::read_text(file).find(' '), std::string::npos);

    // An empty asset list is dropped from the saved file rather than written as an empty array.
    kernel.edit_cell(av, "k1", "r1", {{"mAsset", Json::array()}});
    kernel.save_view(av);
    EXPECT_FALSE(
        Json::parse(stub::read_text(file))["keyValues"][0]["values"][0].contains("mAsset"));

    // With the view calls switched off their routes answer 404.
    kernel.set_av_calls(stub::AvCalls::missing);
    EXPECT_EQ(call(kernel, "av/getAttributeView", {{"id", av}}).status, 404);
}

// Each kernel generation reads the row of a cell write under its own member names; both names
// together work everywhere. An unknown column is answered as done and saves nothing.
TEST(FakeKernel, CellWritesTakeTheRowUnderTheNamesOfTheirVersion) {
    stub::FakeKernel kernel;
    stub::TempDir data;
    kernel.set_data_dir(data.path());
    const std::string av = "20240101000000-view001";
    const Json empty_view =
        Json::parse(R"({"id": "v", "keyValues": [{"key": {"id": "k1", "type": "mAsset"}}]})");
    const Json value = {
        {"mAsset",
         Json::array({{{"type", "image"}, {"name", ""}, {"content", "https://x/a.png"}}})}};
    // `update` merges the chosen row members into the base body, so each case picks itemID, rowID
    // or both.
    const auto write = [&](const Json& row) {
        Json body = {{"avID", av}, {"keyID", "k1"}, {"value", value}};
        body.update(row);
        return post(kernel, "av/setAttributeViewBlockAttr", body);
    };
    const Json item = {{"itemID", "r1"}}, row = {{"rowID", "r1"}};
    const Json both = {{"itemID", "r1"}, {"rowID", "r1"}};
    enum Outcome { written, silent, deprecated };
    struct Case {
        stub::AvCalls calls;
        Json members;
        Outcome outcome;
    };
    // current reads itemID and refuses a lone rowID. row_id_only reads rowID and silently does
    // nothing on a lone itemID. both accepts either.
    const Case cases[] = {
        {stub::AvCalls::current, item, written},    {stub::AvCalls::current, both, written},
        {stub::AvCalls::current, row, deprecated},  {stub::AvCalls::both, item, written},
        {stub::AvCalls::both, both, written},       {stub::AvCalls::both, row, written},
        {stub::AvCalls::row_id_only, item, silent}, {stub::AvCalls::row_id_only, both, written},
        {stub::AvCalls::row_id_only, row, written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.calls));
        SCOPED_TRACE(c.members.dump());
        // `reset` clears the kernel, so the data dir and a view file with no values are set up
        // again for each case.
        kernel.reset();
        kernel.set_data_dir(data.path());
        stub::write_text(data / ("storage/av/" + av + ".json"), empty_view.dump());
        kernel.set_av_calls(c.calls);
        const Json reply = write(c.members);
        // A write counts as stored when the column gains a `values` member.
        const bool stored = kernel.view(av)["keyValues"][0].contains("values");
        EXPECT_EQ(stored, c.outcome == written);
        if (c.outcome == written)
            EXPECT_EQ(reply["data"]["value"]["mAsset"], value["mAsset"]);
        else if (c.outcome == silent)
            EXPECT_EQ(reply, ok(nullptr));
        else
            EXPECT_EQ(reply, refused(-1, "parameter [rowID] is deprecated"));
    }
    EXPECT_EQ(post(kernel, "av/setAttributeViewBlockAttr",
                   {{"avID", av}, {"keyID", "k9"}, {"itemID", "r1"}, {"value", value}}),
              ok(nullptr));
    // A view id with no file refuses the write, but the read below answers success with `av` null.
    EXPECT_EQ(post(kernel, "av/setAttributeViewBlockAttr",
                   {{"avID", "20240101000000-none001"},
                    {"keyID", "k1"},
                    {"itemID", "r1"},
                    {"value", value}}),
              refused(-1, "view not found"));
    EXPECT_EQ(post(kernel, "av/getAttributeView", {{"id", "20240101000000-none001"}}),
              ok({{"av", nullptr}}));
}

// Started read-only, the kernel refuses writes and the view read (SQL too from 3.6.0) with an
// object in `data`; reads of blocks and toasts still go through.
TEST(FakeKernel, AReadOnlyKernelRefusesWrites) {
    stub::FakeKernel kernel;
    stub::TempDir data;
    kernel.set_data_dir(data.path());
    const std::string p = block_id("p1");
    kernel.add_paragraph(p, block_id("d1"), "text");
    // Read-only refusals carry an object in `data`, unlike `refused`.
    const Json read_only = {{"code", -1},
                            {"msg", "This operation is not supported in read-only mode"},
                            {"data", {{"closeTimeout", 5000}}}};
    // One body holds every member any of the calls reads, so only the mode can cause a refusal.
    const Json body = {{"id", p},
                       {"attrs", {{"custom-a", "b"}}},
                       {"dataType", "markdown"},
                       {"data", "new"},
                       {"avID", "v"},
                       {"keyID", "k"},
                       {"itemID", "i"},
                       {"value", Json::object()},
                       {"stmt", "select 1"},
                       {"msg", "toast"}};
    for (const auto mode : {stub::ReadOnly::sql_allowed, stub::ReadOnly::sql_refused}) {
        SCOPED_TRACE(static_cast<int>(mode));
        kernel.set_read_only(mode);
        for (const char* path : {"attr/setBlockAttrs", "block/updateBlock", "av/getAttributeView",
                                 "av/setAttributeViewBlockAttr"})
            EXPECT_EQ(post(kernel, path, body), read_only) << path;
        // Compared against the full read-only envelope, since other SQL failures also carry a
        // nonzero code.
        EXPECT_EQ(post(kernel, "query/sql", body) == read_only,
                  mode == stub::ReadOnly::sql_refused);
        for (const char* path :
             {"block/getBlockKramdown", "attr/getBlockAttrs", "notification/pushMsg"})
            EXPECT_EQ(post(kernel, path, body)["code"], 0) << path;
    }
    // After both modes, neither the markdown nor the attributes were written.
    EXPECT_EQ(kernel.markdown(p), "text");
    EXPECT_FALSE(kernel.attrs(p).contains("custom-a"));
}

// A deleted block is gone for the block calls at once and for SQL after the lag; its update is
// refused after the kernel looked for it for a second.
TEST(FakeKernel, ADeletedBlockCannotBeUpdated) {
    stub::FakeKernel kernel;
    const std::string doc = block_id("d1"), p = block_id("p1"), q = block_id("p2");
    kernel.add_document(doc, "t");
    kernel.add_paragraph(p, doc, "a");
    // q's document d2 is never added, so q's update fails on the tree, while p's document exists
    // and p's fails on the block.
    kernel.add_paragraph(q, block_id("d2"), "b");
    kernel.set_index_lag(std::chrono::hours(1));
    kernel.remove_block(p);
    kernel.remove_block(q);
    EXPECT_EQ(post(kernel, "block/getBlockKramdown", {{"id", p}})["data"]["kramdown"], "");
    // Within the lag, SQL still lists both removed paragraphs.
    EXPECT_EQ(sql(kernel, "select id from blocks where type = 'p'")["data"], id_rows({p, q}));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", "x"}, {"id", p}}),
        refused(-1, "get block failed: block not found"));
    // A little under the full second is allowed for timer granularity; q's refusal below is not
    // timed.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(
        post(kernel, "block/updateBlock", {{"dataType", "markdown"}, {"data", "x"}, {"id", q}}),
        refused(-1, "get block failed: tree not found"));
    kernel.settle_index();
    // Once settled, no paragraph rows remain.
    EXPECT_EQ(sql(kernel, "select id from blocks where type = 'p'")["data"], id_rows({}));
}

TEST(FakeKernel, IconAttributeIsFoundByPatternOnTheEscapedIal) {
    stub::FakeKernel kernel;
    const std::string d1 = block_id("d1"), d2 = block_id("d2");
    kernel.add_document(d1, "first");
    kernel.add_document(d2, "second");
    // Set through test setup, so SQL sees it at once.
    kernel.set_attrs(d2, {{"icon", "1f600"}});
    const auto documents_with = [&](const std::string& icon) {
        return sql(kernel,
                   "select id from blocks as b where b.type in ('d') and b.ial like '%icon=\"" +
                       icon + "\"%'")["data"];
    };
    EXPECT_EQ(post(kernel, "attr/setBlockAttrs", {{"id", d1}, {"attrs", {{"icon", "1f600"}}}}),
              ok(nullptr));
    // d1 comes after d2 because the attribute write rewrote d1, moving it to the end of the table.
    EXPECT_EQ(documents_with("1f600"), id_rows({d2, d1}));

    post(kernel, "attr/setBlockAttrs", {{"id", d1}, {"attrs", {{"icon", "api/icon?a=1&b=2"}}}});
    EXPECT_EQ(documents_with("1f600"), id_rows({d2}));
    // The `&` is stored in the IAL as `&amp;`, so only the escaped pattern matches and the raw one
    // finds nothing.
    EXPECT_EQ(documents_with("api/icon?a=1&amp;b=2"), id_rows({d1}));
    EXPECT_EQ(documents_with("api/icon?a=1&b=2"), id_rows({}));
}

// Notebooks as the kernel keeps them: all listed, closed and encrypted ones out of the SQL table,
// their documents on disk as `.sy` trees (ciphertext when encrypted); flushTransaction makes the
// index current, a kernel before 2.12.0 lacks it, a read-only one refuses it.
TEST(FakeKernel, KeepsClosedAndEncryptedNotebooksOutOfSqlWithTheirFilesOnDisk) {
    stub::FakeKernel kernel;
    stub::TempDir data;
    kernel.set_data_dir(data.path());
    const std::string open = block_id("nbopen"), shut = block_id("nbshut"),
                      sealed = block_id("nbseal");
    kernel.add_notebook({open, "日记"});
    kernel.add_notebook({shut, "旧笔记"});
    // The last member marks this notebook encrypted, as the listing below shows.
    kernel.add_notebook({sealed, "私密", false, true});
    // Each notebook gets a document and a paragraph whose image path contains a space.
    for (const auto& [box, tag] : {std::pair{open, "o"}, {shut, "s"}, {sealed, "e"}}) {
        kernel.add_document(block_id(std::string("d") + tag), tag, box);
        kernel.add_paragraph(block_id(std::string("p") + tag), block_id(std::string("d") + tag),
                             std::string("![](assets/") + tag + " 1.png)");
    }
    kernel.set_notebook_closed(shut, true);

    // All three notebooks are listed in the order added, the closed and the encrypted ones
    // included.
    const Json listed = post(kernel, "notebook/lsNotebooks", Json::object())["data"]["notebooks"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]["id"], shut);
    EXPECT_EQ(listed[1]["closed"], true);
    EXPECT_EQ(listed[2]["encrypted"], true);
    // Only the open notebook's paragraph is in the SQL table.
    EXPECT_EQ(sql(kernel, "select id from blocks where type = 'p'")["data"],
              id_rows({block_id("po")}));
    // The closed notebook's document is still on disk as a JSON tree. The image's destination node
    // keeps the raw space that SQL would show escaped.
    const Json tree = Json::parse(stub::read_text(data / (shut + "/" + block_id("ds") + ".sy")));
    EXPECT_EQ(tree["Type"], "NodeDocument");
    const Json& image = tree["Children"][0]["Children"][1];
    EXPECT_EQ(image["Type"], "NodeImage");
    EXPECT_EQ(image["Children"][5],
              Json::parse(R"({"Type": "NodeLinkDest", "Data": "assets/s 1.png"})"));
    // The encrypted notebook's tree is not JSON.
    EXPECT_TRUE(
        Json::parse(stub::read_text(data / (sealed + "/" + block_id("de") + ".sy")), nullptr, false)
            .is_discarded());
    kernel.set_notebook_closed(shut, false);
    // Reopening brings the closed notebook's paragraph back; the encrypted one stays out, so the
    // count is 2.
    EXPECT_EQ(sql(kernel, "select count(*) as n from blocks where type = 'p'")["data"][0]["n"], 2);

    const std::string p = block_id("po");
    kernel.set_index_lag(std::chrono::hours(1));
    kernel.edit_markdown(p, "changed");
    // With the lag set, the flush makes the edited markdown visible to SQL at once.
    EXPECT_EQ(post(kernel, "sqlite/flushTransaction", Json::object()), ok(nullptr));
    EXPECT_EQ(
        sql(kernel, "select markdown from blocks where id = '" + p + "'")["data"][0]["markdown"],
        "changed");
    kernel.set_read_only(stub::ReadOnly::sql_allowed);
    // The flush is refused even in the mode that still allows SQL.
    EXPECT_EQ(post(kernel, "sqlite/flushTransaction", Json::object())["code"], -1);
    kernel.set_flush_call(false);
    // With the flush call switched off, its route answers 404.
    EXPECT_EQ(call(kernel, "sqlite/flushTransaction", Json::object()).status, 404);
}

}  // namespace
