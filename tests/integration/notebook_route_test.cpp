// Moving a document's pictures through POST /siyuan/notebooks, end to end against the stand-ins.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

using stub::png;
using stub::ServiceEnv;

std::string id(const std::string& tag) {
    return stub::block_id(tag);
}

// The one document every fixture test uses; its title 旅行 becomes the "旅行_" prefix of the names
// that are stored.
constexpr const char* kDoc = "20240101000000-doc0001";

class NotebookRoute : public testing::Test {
  protected:
    // The token "tk" set here is the one notebooks() sends in every body, so requests are
    // accepted.
    void SetUp() override {
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
        env.kernel.add_document(kDoc, "旅行");
        std::filesystem::create_directories(env.workspace / "assets");  // every workspace has it
    }

    // update() merges `extra` over the base keys, so end_point is added to the body, and a
    // clashing key would replace token, method or notebook_id.
    stub::JsonReply notebooks(const std::string& method, Json extra = Json::object()) {
        Json body = {{"token", "tk"}, {"method", method}, {"notebook_id", kDoc}};
        body.update(extra);
        return env.post("/siyuan/notebooks", body);
    }

    // A picture in the assets folder, told apart by `tail`.
    void asset(const std::string& name, const std::string& tail) {
        stub::write_text(env.workspace / ("assets/" + name), png(tail));
    }

    // Reads one of the files the service keeps in the plugin's record folder: the name counts, the
    // md5 map and the cache.
    std::string record_file(const std::string& name) const {
        return stub::read_text(env.workspace / ("plugins/plugin-brimwell/config/record/" + name));
    }

    // The "null" default keeps an absent attribute apart from an empty record: a missing record
    // parses to JSON null, and a written but empty one parses to {}.
    Json custom_record() {
        return Json::parse(env.kernel.attrs(kDoc).value("custom-record", "null"));
    }

    std::vector<std::string> toast_texts() {
        std::vector<std::string> out;
        for (const auto& t : env.kernel.toasts())
            out.push_back(t.msg);
        return out;
    }

    ServiceEnv env;
    stub::FakeWeb web;
};

const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

// p1 holds the picture and also its address as plain text, p3 already points into the workspace,
// and p4 has no picture, so only p1 and p2 should be rewritten.
TEST_F(NotebookRoute, DownloadStoresWebPicturesAndRewritesTheirParagraphs) {
    web.put("/pics/sea.png", {png("sea-bytes")});
    web.put("/pics/hill.png", {png("hill-bytes")});
    asset("cat.png", "cat-bytes");
    env.kernel.add_paragraph(
        id("p1"), kDoc,
        "看海 ![海](" + web.url("/pics/sea.png") + ") 和 " + web.url("/pics/sea.png"));
    env.kernel.add_paragraph(id("p2"), kDoc, "![](" + web.url("/pics/hill.png") + ")");
    env.kernel.add_paragraph(id("p3"), kDoc, "![猫](assets/cat.png)");
    env.kernel.add_paragraph(id("p4"), kDoc, "no picture here");

    EXPECT_EQ(notebooks("saveOne").text, kOk);

    // Only the picture's destination changes; the same address as plain text stays.
    EXPECT_EQ(env.kernel.markdown(id("p1")),
              "看海 ![海](assets/旅行_海.png) 和 " + web.url("/pics/sea.png"));
    EXPECT_EQ(env.kernel.markdown(id("p2")), "![](assets/旅行_hill.png)");
    EXPECT_EQ(env.kernel.markdown(id("p3")), "![猫](assets/cat.png)");
    EXPECT_EQ(stub::read_text(env.workspace / "assets/旅行_海.png"), png("sea-bytes"));
    EXPECT_EQ(stub::read_text(env.workspace / "assets/旅行_hill.png"), png("hill-bytes"));
    EXPECT_EQ(custom_record()[id("p1")], "assets/旅行_海.png");
    EXPECT_EQ(custom_record()[id("p2")], "assets/旅行_hill.png");
    // A size of 2 proves p3 and p4 got no entry.
    EXPECT_EQ(custom_record().size(), 2u);

    auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 3u);
    // The per-file toasts come in the order the fetches finish, which can change from run to run,
    // so only those are sorted; the amount toast must stay last.
    std::sort(toasts.begin(), toasts.end() - 1);
    EXPECT_EQ(toasts,
              (std::vector<std::string>{"已下载文件 file:旅行_hill.png",
                                        "已下载文件 file:旅行_海.png", "已下载文件 amount:2"}));
    Json names = Json::parse(record_file("siyuan_name.json"));
    EXPECT_EQ(names["旅行_海.png"], 1);
    // p3's workspace picture was never downloaded, yet its name from the alt text is still
    // counted.
    EXPECT_EQ(names["旅行_猫.png"], 1);
    EXPECT_EQ(Json::parse(record_file("name_md5_map.json"))["旅行_hill.png"],
              get_file_info(png("hill-bytes")).md5);
    const std::string local_log = stub::read_text(env.service->log_dir() + "/interface_local.log");
    EXPECT_NE(
        local_log.find("[INFO] interface_local - ISiyuan.receive | 图片已成功保存 | img_url:" +
                       web.url("/pics/hill.png") + " save_path:" + env.workspace.path() +
                       "/assets/旅行_hill.png"),
        std::string::npos);
}

// The file already on disk has the same bytes, so the link is still rewritten to it and counted in
// the amount, and the service logs a warning.
TEST_F(NotebookRoute, AnIdenticalFileAlreadyThereStillCounts) {
    web.put("/a.png", {png("same")});
    asset("旅行_a.png", "same");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](" + web.url("/a.png") + ")");
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    EXPECT_EQ(env.kernel.markdown(id("p1")), "![](assets/旅行_a.png)");
    EXPECT_EQ(toast_texts().back(), "已下载文件 amount:1");
    const std::string local_log = stub::read_text(env.service->log_dir() + "/interface_local.log");
    EXPECT_NE(local_log.find(
                  "[WARNING] interface_local - ISiyuan.receive | 图片在本地已经存在 | img_url:" +
                  web.url("/a.png")),
              std::string::npos);
}

TEST_F(NotebookRoute, NothingToDownloadStillWritesTheRecord) {
    asset("cat.png", "cat");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/cat.png)");
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"此次操作未下载任何文件"}));
    // The record is written as "{}" even though the kernel got no block update.
    EXPECT_EQ(env.kernel.attrs(kDoc)["custom-record"], "{}");
    EXPECT_TRUE(env.kernel.updates().empty());
}

// End point 3 copies a workspace file under a new workspace name; "photo-2023-05.png" under the
// title 旅行 is expected to become "旅行_photo_2023.png".
TEST_F(NotebookRoute, UploadToTheWorkspaceAndThenSkipByTheRecord) {
    asset("photo-2023-05.png", "photo");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/photo-2023-05.png)");
    EXPECT_EQ(notebooks("uploadOne", {{"end_point", 3}}).text, kOk);
    EXPECT_EQ(env.kernel.markdown(id("p1")), "![](assets/旅行_photo_2023.png)");
    EXPECT_EQ(stub::read_text(env.workspace / "assets/旅行_photo_2023.png"), png("photo"));
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"已上传文件 file:旅行_photo_2023.png",
                                                       "已上传文件 amount:1"}));
    EXPECT_EQ(env.kernel.attrs(kDoc)["custom-record"],
              "{\"" + id("p1") + "\": \"assets/旅行_photo_2023.png\"}");

    // Clears the first run's updates and toasts so that only the second run is checked; it must
    // skip the file because the record already matches.
    env.kernel.clear_history();
    EXPECT_EQ(notebooks("uploadOne", {{"end_point", 3}}).text, kOk);
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"此次操作未上传任何文件"}));
    const std::string base_log = stub::read_text(env.service->log_dir() + "/cloud_base.log");
    EXPECT_NE(base_log.find(
                  "[DEBUG] cloud_base - IBase.is_same_as_record | filename:旅行_photo_2023.png"),
              std::string::npos);
}

// End point 0 names no target. The SQL statements show that the paged discovery ran ("limit 200"),
// and yet nothing was updated, toasted or recorded. The final POST / shows the process still
// serves.
TEST_F(NotebookRoute, EndPointNoneFailsAfterDiscoveryBeforeAnyTransfer) {
    asset("x.png", "x");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/x.png)");
    const auto reply = notebooks("uploadOne", {{"end_point", 0}});
    EXPECT_EQ(reply.status, 500);
    bool paged = false;
    for (const auto& stmt : env.kernel.statements())
        paged |= stmt.find("limit 200") != std::string::npos;
    EXPECT_TRUE(paged);
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_TRUE(env.kernel.toasts().empty());
    EXPECT_FALSE(env.kernel.attrs(kDoc).contains("custom-record"));
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
}

// A record that is not JSON ends the request before any fetch, so no picture file and no name
// counts are written.
TEST_F(NotebookRoute, ABrokenRecordEndsTheRequestBeforeAnyTransfer) {
    web.put("/a.png", {png("a")});
    env.kernel.add_paragraph(id("p1"), kDoc, "![](" + web.url("/a.png") + ")");
    env.kernel.set_attrs(kDoc, {{"custom-record", "{not json"}});
    EXPECT_EQ(notebooks("saveOne").status, 500);
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_FALSE(stub::file_exists(env.workspace / "assets/旅行_a.png"));
    EXPECT_FALSE(stub::file_exists(env.workspace /
                                   "plugins/plugin-brimwell/config/record/siyuan_name.json"));
}

// The first reloadInfo fails on assets/missing.png and writes no cache; once that file exists the
// rebuild succeeds. p3 sits in another document and is still cached, and the cache expects four
// entries in all.
TEST_F(NotebookRoute, ReloadInfoWritesTheCacheAndTheCounts) {
    asset("my cat.png", "cat");
    asset("photo-2023-05.png", "photo");
    web.put("/w/旅行_photo_2023-1.png", {png("w")});
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/my cat.png)");
    env.kernel.add_paragraph(id("p2"), kDoc, "![](assets/photo-2023-05.png)");
    env.kernel.add_paragraph(id("p3"), "other-doc",
                             "![x](" + web.url("/w/旅行_photo_2023-1.png") + " \"t\")");
    env.kernel.add_paragraph(id("p4"), kDoc, "![](assets/missing.png)");
    EXPECT_EQ(notebooks("reloadInfo").status, 500);  // a missing workspace file ends the rebuild
    EXPECT_FALSE(
        stub::file_exists(env.workspace / "plugins/plugin-brimwell/config/record/siyuan.json"));

    asset("missing.png", "now here");
    EXPECT_EQ(notebooks("reloadInfo").text, kOk);
    const Json cache = Json::parse(record_file("siyuan.json"));
    // SQL shows the stored space as "%20"; the names are read decoded.
    EXPECT_EQ(cache[id("p1")], Json({{"ori_image_path", "assets/my%20cat.png"},
                                     {"image_path", "assets/my cat.png"},
                                     {"filename", "my cat.png"},
                                     {"type", "siyuan"}}));
    EXPECT_EQ(cache[id("p3")], Json({{"ori_image_path", web.url("/w/旅行_photo_2023-1.png")},
                                     {"image_path", web.url("/w/旅行_photo_2023-1.png")},
                                     {"filename", "旅行_photo_2023-1.png"},
                                     {"type", "web"}}));
    EXPECT_EQ(cache.size(), 4u);
    Json names = Json::parse(record_file("siyuan_name.json"));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names["photo_2023.png"], 1);
    EXPECT_EQ(names["旅行_photo_2023.png"], 1);
    EXPECT_EQ(names["my cat.png"], 1);
}

// The attribute values hold quotes, an ampersand and even the picture's address, so any rewrite
// that touched attributes would show. "updated" is dropped before comparing because the kernel
// changes it on each write, and "id" is added because the kernel reports it.
TEST_F(NotebookRoute, ARewriteKeepsTheParagraphsAttributes) {
    web.put("/sea.png", {png("sea")});
    asset("beach-20240101120000-abcdefg.png", "beach");
    const stub::Attrs attrs = {{"bookmark", "旅行"},
                               {"custom-riff-decks", "20240101000000-deck001"},
                               {"name", "a \"name\" & more"},
                               {"custom-source", "copied from " + web.url("/sea.png")}};
    struct Case {
        const char* method;
        std::string tag;
        std::string markdown;
        std::string link;
    };
    const std::string beach = "assets/beach-20240101120000-abcdefg.png";
    const Case cases[] = {
        {"saveOne", "p1", "看 ![sea](" + web.url("/sea.png") + ")", web.url("/sea.png")},
        // A resized picture with an escaped alt text and a title, as the kernel writes it.
        {"uploadOne", "p2", stub::picture_markdown("a [b]", beach, "say \"hi\"", "width: 300px;"),
         beach},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string p = id(c.tag);
        env.kernel.add_paragraph(p, kDoc, c.markdown, attrs);
        EXPECT_EQ(notebooks(c.method, {{"end_point", 3}}).text, kOk);
        // The new link is read from the record, and the expected markdown is the original with
        // only the old link swapped for it.
        const std::string new_link = custom_record().value(p, "");
        EXPECT_TRUE(stub::file_exists(env.workspace / new_link)) << new_link;
        EXPECT_EQ(env.kernel.markdown(p), replace_all(c.markdown, c.link, new_link));
        auto kept = env.kernel.attrs(p).get<stub::Attrs>();
        kept.erase("updated");
        stub::Attrs expected = attrs;
        expected["id"] = p;
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(NotebookRoute, AnEditMadeMeanwhileIsKeptAndAVanishedLinkIsLeftAlone) {
    web.put("/a.png", {png("a")});
    web.put("/b.png", {png("b")});
    const std::string a = "![](" + web.url("/a.png") + ")";
    const std::string b = "![](" + web.url("/b.png") + ")";
    env.kernel.add_paragraph(id("p1"), kDoc, a);
    env.kernel.add_paragraph(id("p2"), kDoc, b);
    // The user types while the pictures are fetched: the record read comes after discovery.
    env.kernel.before_next_call("/api/attr/getBlockAttrs", [&] {
        env.kernel.edit_markdown(id("p1"), "前言 " + a + " 后记");
        env.kernel.edit_markdown(id("p2"), "the picture is gone");
    });
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    EXPECT_EQ(env.kernel.markdown(id("p1")), "前言 ![](assets/旅行_a.png) 后记");
    EXPECT_EQ(env.kernel.markdown(id("p2")), "the picture is gone");
    EXPECT_EQ(env.kernel.updates().size(), 1u);
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"已下载文件 file:旅行_a.png", "已下载文件 amount:1"}));
    EXPECT_EQ(custom_record(), Json({{id("p1"), "assets/旅行_a.png"}}));
}

TEST_F(NotebookRoute, ASecondRunBeforeTheIndexCaughtUpChangesNothing) {
    web.put("/a.png", {png("a")});
    env.kernel.add_paragraph(id("p1"), kDoc, "![](" + web.url("/a.png") + ")");
    // With the lag, SQL keeps returning the old markdown, so the second run has to check the
    // paragraph itself to see that the link is already gone.
    env.kernel.set_index_lag(std::chrono::minutes(1));
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    env.kernel.clear_history();

    // SQL still shows the web link; the paragraph itself no longer holds it.
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未下载任何文件"});
    EXPECT_EQ(env.kernel.markdown(id("p1")), "![](assets/旅行_a.png)");
    EXPECT_EQ(custom_record(), Json({{id("p1"), "assets/旅行_a.png"}}));
}

TEST_F(NotebookRoute, ALinkWithAnEscapedSpaceReadsTheFileNamedWithTheSpace) {
    asset("my cat-20240101120000-abcdefg.png", "cat");
    env.kernel.add_paragraph(
        id("p1"), kDoc, stub::picture_markdown("", "assets/my cat-20240101120000-abcdefg.png"));
    EXPECT_EQ(notebooks("uploadOne", {{"end_point", 3}}).text, kOk);
    // The asset's name holds a space; in the stored name both the space and the hyphens become
    // underscores.
    const std::string stored = "旅行_my_cat_20240101120000_abcdefg.png";
    EXPECT_EQ(env.kernel.markdown(id("p1")), "![](assets/" + stored + ")");
    EXPECT_EQ(stub::read_text(env.workspace / ("assets/" + stored)), png("cat"));
}

TEST_F(NotebookRoute, ARefusedPageEndsTheRequest) {
    asset("a.png", "a");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/a.png)");
    // The count is answered; the page statement after it is refused.
    env.kernel.before_next_call("/api/query/sql", [&] {
        env.kernel.before_next_call("/api/query/sql", [&] {
            env.kernel.answer_with(
                stub::json_response(
                    R"({"code":-1,"msg":"read-only","data":{"closeTimeout":5000}})"),
                "/api/query/sql");
        });
    });
    EXPECT_EQ(notebooks("uploadOne", {{"end_point", 3}}).status, 500);
    EXPECT_TRUE(env.kernel.toasts().empty());
    EXPECT_FALSE(env.kernel.attrs(kDoc).contains("custom-record"));
    const std::string log = stub::read_text(env.service->log_dir() + "/api_siyuan.log");
    EXPECT_NE(log.find("[ERROR] api_siyuan - APISiyuan.paging | kernel refused the page "
                       "statement | code:-1 msg:read-only"),
              std::string::npos);
}

// Sixteen: the web fetches of the whole service run side by side, at most 16 at a time.
TEST_F(NotebookRoute, DiscoveryOrderFollowsTheOrderFetchesFinish) {
    std::vector<std::string> ids;
    for (int i = 0; i < 16; ++i) {
        const std::string path = "/o/" + std::to_string(i) + ".png";
        // Picture i is delayed 50*(16-i) ms: picture 0 takes 800 ms and picture 15 takes 50 ms.
        // When all sixteen are fetched at once they finish in reverse order, so the cache keys,
        // read in the order they were written, should be the ids reversed.
        web.put(path, {png("bytes" + std::to_string(i)), std::chrono::milliseconds(50 * (16 - i))});
        ids.push_back(id("p" + std::to_string(100 + i)));
        env.kernel.add_paragraph(ids.back(), kDoc, "![](" + web.url(path) + ")");
    }
    EXPECT_EQ(notebooks("reloadInfo").text, kOk);
    std::vector<std::string> order;
    const Json cache = Json::parse(record_file("siyuan.json"));
    for (const auto& [id, _] : cache.items())
        order.push_back(id);
    std::reverse(ids.begin(), ids.end());
    EXPECT_EQ(order, ids);
}

// A directory named like a picture fails the request with 500. The logged line concerns p2's path,
// which has no usable picture type. Afterwards an unknown method is still answered, with "null".
TEST_F(NotebookRoute, AFolderAsPictureEndsTheRequestAndServingGoesOn) {
    std::filesystem::create_directories(env.workspace / "assets/folder.png");
    env.kernel.add_paragraph(id("p1"), kDoc, "![](assets/folder.png)");
    env.kernel.add_paragraph(id("p2"), kDoc, "![](nowhere/x.png)");
    EXPECT_EQ(notebooks("saveOne").status, 500);
    const std::string tools_log = stub::read_text(env.service->log_dir() + "/file_tools.log");
    EXPECT_NE(tools_log.find("[ERROR] file_tools - get_file_typ | 不支持的图片类型 | "
                             "path:nowhere/x.png ![](nowhere/x.png)"),
              std::string::npos);
    EXPECT_EQ(notebooks("nothing").text, "null");
}

}  // namespace

namespace {

// The first case sends a wrong token in the header; the second uses a kernel locked by a password,
// so the session check refuses. In each case the log must give the reason without the token.
TEST(NotebookRouteRefusedToken, TheRequestEndsWithALineThatHoldsNoToken) {
    struct Case {
        std::string token;
        bool locked;
        std::string reason;
    };
    const Case cases[] = {
        {"Token wrong-secret-5521", false, "Auth failed [header: Authorization]"},
        {"bare-secret-7731", true, "Auth failed [session]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ServiceEnv env;
        env.kernel.set_lock_password(c.locked);
        ASSERT_EQ(env.configure(c.token).json["data"]["result"], true);
        const Json body = {{"token", c.token}, {"method", "saveOne"}, {"notebook_id", kDoc}};
        EXPECT_EQ(env.post("/siyuan/notebooks", body).status, 500);
        const std::string log = stub::read_text(env.service->log_dir() + "/api_siyuan.log");
        // The document's record is the first thing read.
        EXPECT_NE(log.find("[ERROR] api_siyuan - APISiyuan.get_block_attr | kernel refused the "
                           "token | path:attr/getBlockAttrs msg:" +
                           c.reason),
                  std::string::npos)
            << log;
        // Takes the part after the first hyphen, "secret-5521" or "secret-7731", and requires that
        // it appears nowhere in the service's output.
        const std::string secret = c.token.substr(c.token.find('-') + 1);
        EXPECT_EQ(env.all_output().find(secret), std::string::npos);
        EXPECT_EQ(env.post("/", Json::object()).status, 200);
    }
}

TEST(NotebookRouteKernelDown, TheRequestFailsAndServingGoesOn) {
    // A free port that nothing listens on makes every kernel call fail; the request gets 500 and
    // POST / still gets 200.
    ServiceEnv env({.siyuan_url = "http://127.0.0.1:" + std::to_string(stub::free_port())});
    ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    const Json body = {{"token", "tk"}, {"method", "saveOne"}, {"notebook_id", "d"}};
    EXPECT_EQ(env.post("/siyuan/notebooks", body).status, 500);
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
}

}  // namespace
