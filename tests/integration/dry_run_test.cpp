// Dry runs through the real binary: a plan moves nothing (no receiver call, no kernel write, no
// file), and the real run that follows does what the plan said, picture by picture, with the
// same names and links. Against the stand-in kernel, web server and open platform, and the real
// PicGo when it can run here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "support/attribute_view.h"
#include "support/cloud123_service.h"
#include "support/fake_web.h"
#include "support/real_picgo.h"

namespace {

using stub::FakeCloud123;

// Runs each route first with dry_run and then for real, and checks that the plan matched what the
// real run did. The dry_run helper snapshots the workspace files, the files PicGo stored and the
// count of platform calls that change files, and clears the kernel history. It posts the body with
// dry_run set, then demands that only read-only kernel calls occurred and that nothing else
// changed. After each real run, the tests compare every plan entry with the paragraph markdown,
// the custom-record attribute, the toasts and the drive contents. DryRun covers documents,
// databases and routes that move no pictures; DryRunCleanUp covers clean-ups of the drive folder.
constexpr long long kDirId = 42;
constexpr const char* kAssetKey = "20241020153014-bbbb002";  // the fixture's asset column

// Every file below `root` with its content.
std::map<std::string, std::string> files_under(const std::string& root) {
    // Keys are full path strings, so comparing two snapshots catches any added, removed or
    // rewritten file.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = stub::read_text(entry.path().string());
        }
    }
    return files;
}

// The kernel calls that change nothing.
bool kernel_read(const std::string& path) {
    // Any kernel path outside this set counts as a write, which a dry run must never make.
    static const std::set<std::string> reads = {
        "/api/query/sql",           "/api/attr/getBlockAttrs",   "/api/block/getBlockKramdown",
        "/api/av/getAttributeView", "/api/notebook/lsNotebooks", "/api/sqlite/flushTransaction"};
    return reads.count(path) > 0;
}

// The open platform's calls that store or move files.
std::size_t cloud_changes(const FakeCloud123& cloud) {
    std::size_t calls = 0;
    // Sums the requests to every platform path that stores, uploads, trashes, moves or recovers
    // files; the totals before and after a dry run must match.
    for (const char* path :
         {FakeCloud123::kCreate, FakeCloud123::kSliceUrl, FakeCloud123::kComplete,
          FakeCloud123::kTrash, FakeCloud123::kMove, FakeCloud123::kRecover}) {
        calls += cloud.requests_to(path).size();
    }
    return calls;
}

// The service with every end point configured: the stand-in platform, and the real PicGo when
// this machine can run it.
class DryRun : public testing::Test {
  protected:
    // The service options depend on whether PicGo can run, so env is built only after they are
    // settled.
    void SetUp() override {
        stub::ServiceOptions options;
        options.cloud123_url = cloud.base_url();
        Json extra = {{"cloud_123",
                       {{"AK", "ak-1"},
                        {"SK", "SK-dry"},
                        {"dir_id", kDirId},
                        {"remote_path", cloud.public_url()}}}};
        // A result means PicGo cannot run, and its content is the reason; with no result, the
        // PicGo URL and link prefix join the options and the configuration.
        if (!stub::real_picgo_unavailable()) {
            picgo = std::make_unique<stub::RealPicGo>();
            options.picgo_url = picgo->url();
            extra["picgo"] = {{"remote_path", picgo->link_prefix()}};
        }
        env = std::make_unique<stub::ServiceEnv>(options);
        std::filesystem::create_directories(env->workspace / "assets");
        ASSERT_EQ(env->configure("tk", extra).json["data"]["result"], true);
    }

    // Skips the case when its end point is PicGo and PicGo cannot run here.
    bool can_reach(int end_point) const {
        // The case is skipped with its reason printed, so a machine without PicGo still runs the
        // other cases.
        if (end_point == 2 && !picgo) {
            std::cerr << "PicGo case skipped: " << *stub::real_picgo_unavailable() << "\n";
            return false;
        }
        return true;
    }

    void asset(const std::string& name, const std::string& bytes) const {
        stub::write_text(env->workspace / ("assets/" + name), bytes);
    }
    Json record(const std::string& id) const {
        // A missing attribute falls back to the text "null", which parses to a JSON null rather
        // than throwing.
        return Json::parse(env->kernel.attrs(id).value("custom-record", "null"));
    }
    bool toasted(const std::string& text) const {
        const auto toasts = env->kernel.toasts();
        return std::any_of(toasts.begin(), toasts.end(),
                           [&](const stub::Toast& toast) { return toast.msg == text; });
    }

    // Posts the body with dry_run and checks that nothing moved; the plan.
    Json dry_run(const std::string& path, Json body) {
        // Snapshots are taken before the post, so the checks after it compare against the state
        // the dry run started from.
        const auto files = files_under(env->workspace.path());
        const auto stored = picgo ? picgo->stored() : std::vector<std::string>{};
        const std::size_t changes = cloud_changes(cloud);
        // Clearing the history leaves only this call's requests for the read-only check below.
        env->kernel.clear_history();
        body["dry_run"] = true;
        const stub::JsonReply reply = env->post(path, body);
        EXPECT_EQ(reply.status, 200) << reply.text;
        EXPECT_EQ(reply.json["data"]["result"], true) << reply.text;
        for (const auto& request : env->kernel.requests()) {
            EXPECT_TRUE(kernel_read(request.path)) << request.path;
        }
        EXPECT_EQ(cloud_changes(cloud), changes);
        if (picgo) {
            EXPECT_EQ(picgo->stored(), stored);
        }
        EXPECT_EQ(files_under(env->workspace.path()), files);
        return reply.json["data"]["plan"];
    }

    FakeCloud123 cloud;
    stub::FakeWeb web;
    std::unique_ptr<stub::RealPicGo> picgo;
    std::unique_ptr<stub::ServiceEnv> env;
};

// One document run. The end point is 1 for the drive, 2 for PicGo and 3 for the workspace itself,
// as the checks after the real run show.
struct DocumentCase {
    const char* method;
    int end_point;
    // The action, or the reason of the skip, for the paragraphs a (workspace picture), w (web
    // picture), t (workspace file that is no picture), g (web picture that is not found), r
    // (handled by a run before).
    std::map<std::string, std::string> expected;
};

// Each case works on a document of its own: its paragraph "r" went through a real run before,
// and the workspace already holds another picture under the web picture's name.
TEST_F(DryRun, ADocumentPlanIsWhatTheRealRunThenDoes) {
    // An upload plans the same outcome on every end point. r is recorded because the earlier real
    // run already handled it.
    const std::map<std::string, std::string> uploads = {{"a", "upload"},
                                                        {"w", "upload"},
                                                        {"t", "not_a_picture"},
                                                        {"g", "unreadable"},
                                                        {"r", "recorded"}};
    // Under saveOne to the workspace, a stays where it is, w is downloaded, and r is also already
    // on the end point.
    const DocumentCase cases[] = {
        {"saveOne",
         3,
         {{"a", "on_end_point"},
          {"w", "download"},
          {"t", "not_a_picture"},
          {"g", "unreadable"},
          {"r", "on_end_point"}}},
        {"uploadOne", 1, uploads},
        {"uploadOne", 2, uploads},
        {"uploadOne", 3, uploads},
    };
    int number = 0;
    for (const auto& c : cases) {
        // The number keeps each case's document, block ids, asset names and web paths apart from
        // those of the cases before.
        const std::string tag = std::to_string(++number);
        SCOPED_TRACE(std::string(c.method) + " to " + std::to_string(c.end_point));
        if (!can_reach(c.end_point)) {
            continue;
        }
        const std::string doc = stub::block_id("doc" + tag);
        const std::string title = "文" + tag;
        auto block = [&](const std::string& name) { return stub::block_id(name + tag); };
        const Json body = {{"token", "tk"},
                           {"method", c.method},
                           {"notebook_id", doc},
                           {"end_point", c.end_point}};
        env->kernel.add_document(doc, title);
        web.put("/" + tag + "/r.png", {stub::png("r" + tag)});
        env->kernel.add_paragraph(block("r"), doc, "看 ![](" + web.url("/" + tag + "/r.png") + ")");
        // A real run before the dry run handles paragraph r, so the plan must later report it as
        // recorded.
        ASSERT_EQ(env->post("/siyuan/notebooks", body).json["data"]["result"], true);

        asset(tag + "a.png", stub::png("a" + tag));
        asset(tag + "t.png", "plain text, no picture");
        // A different picture already holds the title_w name, so a download of w cannot take that
        // name as it is.
        asset(title + "_w.png", stub::png("another picture"));
        web.put("/" + tag + "/w.png", {stub::png("w" + tag)});
        const std::map<std::string, std::string> links = {{"a", "assets/" + tag + "a.png"},
                                                          {"w", web.url("/" + tag + "/w.png")},
                                                          {"t", "assets/" + tag + "t.png"},
                                                          {"g", web.url("/" + tag + "/g.png")}};
        for (const auto& [name, link] : links) {
            env->kernel.add_paragraph(block(name), doc, "看 ![](" + link + ")");
        }
        std::map<std::string, std::string> before;
        for (const auto& [name, expected] : c.expected) {
            before[block(name)] = env->kernel.markdown(block(name));
        }

        const Json plan = dry_run("/siyuan/notebooks", body);
        EXPECT_EQ(plan["document"], doc);
        std::map<std::string, std::string> planned;
        for (const Json& entry : plan["pictures"]) {
            const std::string id = entry["block"];
            // Planned entries collapse to the action, or to the skip reason when the action is
            // skip, matching the form of expected.
            planned[id] = entry["action"] == "skip" ? entry["reason"] : entry["action"];
        }
        std::map<std::string, std::string> expected;
        for (const auto& [name, what] : c.expected) {
            expected[block(name)] = what;
        }
        EXPECT_EQ(planned, expected) << plan.dump(1);

        env->kernel.clear_history();
        ASSERT_EQ(env->post("/siyuan/notebooks", body).json["data"]["result"], true);
        const Json written = record(doc);
        for (const Json& entry : plan["pictures"]) {
            const std::string id = entry["block"];
            SCOPED_TRACE(entry.dump());
            // The planned link must be the old markdown's link, which is the text between "](" and
            // the final ")". For "看 ![](assets/1a.png)", the start is two past "](" and the length
            // drops those two characters and the closing one.
            EXPECT_EQ(entry["link"],
                      before[id].substr(before[id].find("](") + 2,
                                        before[id].size() - before[id].find("](") - 3));
            if (entry["action"] == "skip") {
                EXPECT_EQ(env->kernel.markdown(id), before[id]);
                continue;
            }
            const std::string name = entry["name"];
            // A plan entry with no new link leaves it to the real run; the link is then taken from
            // the record that run wrote.
            const std::string link = entry["new_link"].is_null()
                                         ? written.value(id, "")
                                         : entry["new_link"].get<std::string>();
            EXPECT_EQ(env->kernel.markdown(id), "看 ![](" + link + ")");
            EXPECT_EQ(written.value(id, ""), link);
            // For the workspace end point, the new link is the asset path of the planned name, and
            // the file must exist there.
            if (c.end_point == 3) {
                EXPECT_EQ(link, "assets/" + name);
                EXPECT_TRUE(stub::file_exists(env->workspace / link));
                continue;
            }
            // An upload shows a toast with the planned name; the drive must then hold a file of
            // that name, or the PicGo link must come from the receiver with PicGo's prefix.
            EXPECT_TRUE(toasted("已上传文件 file:" + name));
            if (c.end_point == 1) {
                EXPECT_TRUE(cloud.content_of(name).has_value());
            } else {
                EXPECT_EQ(entry["new_link_from"], "receiver");
                EXPECT_TRUE(link.starts_with(picgo->link_prefix()));
            }
        }
    }
}

// The name a real download takes when the web picture's own name holds another picture.
TEST_F(DryRun, ADownloadPlanNamesTheFreeNameTheDownloadTakes) {
    // Both the plain title_w name and its -1 form are taken, so the plan and the real download
    // must both pick -2.
    const std::string doc = stub::block_id("docn");
    env->kernel.add_document(doc, "游记");
    asset("游记_w.png", stub::png("another picture"));
    asset("游记_w-1.png", stub::png("yet another"));
    web.put("/n/w.png", {stub::png("w")});
    env->kernel.add_paragraph(stub::block_id("pn"), doc, "看 ![](" + web.url("/n/w.png") + ")");
    const Json body = {{"token", "tk"}, {"method", "saveOne"}, {"notebook_id", doc}};

    const Json plan = dry_run("/siyuan/notebooks", body);
    ASSERT_EQ(plan["pictures"].size(), 1u);
    EXPECT_EQ(plan["pictures"][0]["name"], "游记_w-2.png");
    EXPECT_EQ(plan["pictures"][0]["new_link"], "assets/游记_w-2.png");

    ASSERT_EQ(env->post("/siyuan/notebooks", body).json["data"]["result"], true);
    EXPECT_EQ(env->kernel.markdown(stub::block_id("pn")), "看 ![](assets/游记_w-2.png)");
}

// A plan counts the names it gives in a copy of the name record: a later document with another
// picture of the same name still gets the name itself.
TEST_F(DryRun, APlanLeavesTheNamesOfLaterRunsAlone) {
    const std::string planned = stub::block_id("docp");
    const std::string later = stub::block_id("docl");
    asset("p/x.png", stub::png("planned"));
    asset("l/x.png", stub::png("uploaded"));
    env->kernel.add_document(planned, "游记");
    env->kernel.add_document(later, "游记");
    env->kernel.add_paragraph(stub::block_id("pp"), planned, "看 ![](assets/p/x.png)");
    env->kernel.add_paragraph(stub::block_id("pl"), later, "看 ![](assets/l/x.png)");
    auto body = [](const std::string& doc) {
        return Json{{"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", doc}};
    };

    // The plan for the first document names its picture title_x.png but must not reserve that
    // name.
    const Json plan = dry_run("/siyuan/notebooks", body(planned));
    ASSERT_EQ(plan["pictures"].size(), 1u);
    EXPECT_EQ(plan["pictures"][0]["name"], "游记_x.png");
    // The later real upload still gets the same name, and the drive holds the later picture under
    // it, not the planned one.
    ASSERT_EQ(env->post("/siyuan/notebooks", body(later)).json["data"]["result"], true);
    EXPECT_EQ(cloud.content_of("游记_x.png"), stub::png("uploaded"));
}

// An interrupted run left a pending entry that the paragraph confirms: the plan takes it back as
// the real run does, and leaves the pending file for that run.
TEST_F(DryRun, APlanTakesBackPendingEntriesWithoutTouchingTheirFile) {
    const std::string doc = stub::block_id("docq");
    const std::string block = stub::block_id("pq");
    // The drive already has the file, and the paragraph links it, which confirms the pending
    // entry.
    cloud.add_file("游记_q.png", stub::png("q"), kDirId);
    const std::string link = cloud.public_url() + "/游记_q.png";
    env->kernel.add_document(doc, "游记");
    env->kernel.add_paragraph(block, doc, "看 ![](" + link + ")");
    // The pending file maps the block to the link, as an interrupted run leaves it; the dry run
    // must take it back and leave the file in place.
    const std::string pending =
        env->workspace / ("plugins/plugin-brimwell/config/record/pending_record_" + doc + ".json");
    stub::write_text(pending, Json{{block, link}}.dump());
    const Json body = {{"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", doc}};

    const Json plan = dry_run("/siyuan/notebooks", body);
    ASSERT_EQ(plan["pictures"].size(), 1u);
    EXPECT_EQ(plan["pictures"][0]["reason"], "recorded") << plan.dump();

    // The real run moves the pending entry into the record, deletes the pending file and uploads
    // nothing.
    ASSERT_EQ(env->post("/siyuan/notebooks", body).json["data"]["result"], true);
    EXPECT_EQ(record(doc), Json({{block, link}}));
    EXPECT_FALSE(stub::file_exists(pending));
    EXPECT_TRUE(cloud.requests_to(FakeCloud123::kCreate).empty());
}

// The routes that move no picture answer what they would change.
TEST_F(DryRun, RoutesWithoutPicturesPlanWhatTheyWouldChange) {
    env->kernel.add_document(stub::block_id("di1"), "a");
    env->kernel.set_attrs(stub::block_id("di1"), {{"icon", "1f600"}});
    env->kernel.add_document(stub::block_id("di2"), "b");
    // Only documents with the old icon are planned, so di2 is left out; di1 keeps its icon, since
    // nothing is written.
    const Json icon =
        dry_run("/siyuan/icon", {{"token", "tk"}, {"old_icon", "1f600"}, {"new_icon", "1f4d6"}});
    EXPECT_EQ(icon, Json::parse(R"({"documents": [")" + stub::block_id("di1") +
                                R"("], "icon": "1f4d6"})"));
    EXPECT_EQ(env->kernel.attrs(stub::block_id("di1"))["icon"], "1f600");
    // Routes that only rewrite local files list the files they would write, and none of the dry
    // runs calls the platform.
    const Json reload = dry_run("/siyuan/notebooks",
                                {{"token", "tk"}, {"method", "reloadInfo"}, {"notebook_id", ""}});
    EXPECT_EQ(reload, Json::parse(R"({"writes": ["siyuan.json", "siyuan_name.json"]})"));
    const Json listing = dry_run("/remote/reload", {{"token", "tk"}, {"remote", 1}});
    EXPECT_EQ(listing, Json::parse(R"({"writes": ["cloud_123.json", "name_md5_map.json"]})"));
    EXPECT_TRUE(cloud.requests().empty());
}

// A cell holding a workspace picture, a file that is no picture and a web picture that is not
// found, and a cell whose picture went through a real run before.
TEST_F(DryRun, ADatabasePlanIsWhatTheRealUploadThenDoes) {
    for (const int end_point : {1, 2}) {
        SCOPED_TRACE(end_point);
        if (!can_reach(end_point)) {
            continue;
        }
        // The tag keeps each end point's database, view and assets apart from the other's.
        const std::string tag = "d" + std::to_string(end_point);
        const std::string db = stub::block_id("db" + tag);
        const std::string view_id = "20240101000000-view" + tag;
        asset(tag + "r.png", stub::png("r" + tag));
        const Json done = Json::array({stub::av_asset("image", "assets/" + tag + "r.png")});
        stub::add_database_block(env->kernel, db, view_id);
        stub::write_text(
            stub::av_file(env->workspace.path(), view_id),
            dump_line(stub::av_view_with_cells(
                {stub::av_asset_cell("r0", Json::array()), stub::av_asset_cell("r1", done)})));
        const Json body = {{"token", "tk"},
                           {"method", "uploadDatabaseResource"},
                           {"database_id", db},
                           {"end_point", end_point}};
        ASSERT_EQ(env->post("/siyuan/database", body).json["data"]["result"], true);
        asset(tag + "a.png", stub::png("a" + tag));
        asset(tag + "doc.pdf", "%PDF-1.4");
        const Json fresh = Json::array({stub::av_asset("image", "assets/" + tag + "a.png"),
                                        stub::av_asset("file", "assets/" + tag + "doc.pdf"),
                                        stub::av_asset("image", web.url("/" + tag + "/g.png"))});
        // r0 now holds a workspace picture, a PDF and a web link with nothing behind it, in that
        // order.
        env->kernel.edit_cell(view_id, kAssetKey, "20241020153020-r0", {{"mAsset", fresh}});
        // Reads the cell's assets from the second key of the view, matched by item id; it returns
        // a JSON null if the item is absent.
        auto cell = [&](const std::string& item) {
            const Json view = env->kernel.view(view_id);
            for (const Json& value : view["keyValues"][1]["values"]) {
                if (value["blockID"] == item) {
                    return value["mAsset"];
                }
            }
            return Json();
        };
        const Json before = {{"20241020153020-r0", cell("20241020153020-r0")},
                             {"20241020153020-r1", cell("20241020153020-r1")}};

        const Json plan = dry_run("/siyuan/database", body);
        std::vector<std::string> planned;
        for (const Json& entry : plan["pictures"]) {
            planned.push_back(entry["action"] == "skip" ? entry["reason"] : entry["action"]);
        }
        // Plan entries follow cell order: r0's three assets first, then r1's recorded picture.
        EXPECT_EQ(planned,
                  (std::vector<std::string>{"upload", "not_a_picture", "unreadable", "recorded"}))
            << plan.dump(1);

        env->kernel.clear_history();
        ASSERT_EQ(env->post("/siyuan/database", body).json["data"]["result"], true);
        const Json written = record(db);
        for (const Json& entry : plan["pictures"]) {
            SCOPED_TRACE(entry.dump());
            const std::string item = entry["cell"]["item"];
            const std::size_t position = entry["position"];
            EXPECT_EQ(entry["cell"]["key"], kAssetKey);
            // The position indexes the asset inside the cell, so each plan entry is checked
            // against the very asset it names.
            EXPECT_EQ(entry["link"], before[item][position]["content"]);
            const Json now = cell(item)[position]["content"];
            if (entry["action"] == "skip") {
                EXPECT_EQ(now, entry["link"]);
                continue;
            }
            const Json link = entry["new_link"].is_null() ? now : entry["new_link"];
            EXPECT_EQ(now, link);
            // The record holds the database's new links as values, so the link must be one of
            // them.
            EXPECT_NE(std::find(written.begin(), written.end(), link), written.end());
            EXPECT_TRUE(toasted("已上传文件 file:" + entry["name"].get<std::string>()));
            if (end_point == 1) {
                EXPECT_TRUE(cloud.content_of(entry["name"]).has_value());
            }
        }
    }
}

class DryRunCleanUp : public stub::Cloud123Service {
  protected:
    // Each entry's etag is "E-" plus its name, which the plan's etags are checked against; all
    // entries sit in the upload folder.
    void remote_file(long long id, const std::string& filename) {
        stub::CloudEntry entry;
        entry.fileId = id;
        entry.filename = filename;
        entry.etag = "E-" + filename;
        entry.size = 5;
        entry.parentFileId = kDirId;
        cloud.add_entry(entry);
    }
    // The listing of the folder needs an access token, which is kept in a file as by any call
    // to the platform.
    static std::map<std::string, std::string> without_token(
        std::map<std::string, std::string> files) {
        std::erase_if(files, [](const auto& file) { return file.first.ends_with("/token.json"); });
        return files;
    }
    // The ids of the calls to `path` after the first `skipped` ones.
    std::vector<long long> moved(const char* path, std::size_t skipped) const {
        // The ids of all calls after the first skipped ones are collected and sorted, so they
        // compare equal to the sorted plan whatever the call order.
        std::vector<long long> ids;
        const auto requests = cloud.requests_to(path);
        for (std::size_t i = skipped; i < requests.size(); ++i) {
            const Json body = Json::parse(requests[i].body);
            for (const Json& id : body.at("FileIds")) {
                ids.push_back(id.get<long long>());
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// Both clean-ups, into the trash and into a history folder; then the plan of the restore. Each
// case adds files of its own to the folder, where the files of the cases before lie no more.
TEST_F(DryRunCleanUp, ACleanUpPlanIsWhatTheRealCleanUpThenMoves) {
    const struct {
        const char* route;
        long long history;
    } cases[] = {{"/remote/redundancy", 0}, {"/remote/redundancy", 77}, {"/remote/repeat", 0}};
    // Paragraph p1 links used.png, so the used.png file the cases add is in use and must stay out
    // of every plan.
    env.kernel.add_paragraph(stub::block_id("p1"), kDoc, "看 ![](" + link("used.png") + ")");
    long long id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + std::to_string(c.history));
        const Json cloud_part = {{"cloud_123",
                                  {{"AK", "ak-1"},
                                   {"SK", kSecret},
                                   {"dir_id", kDirId},
                                   {"history_dir_id", c.history},
                                   {"remote_path", cloud.public_url()}}}};
        // Reconfiguring per case switches the target between the trash and history folder 77.
        ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
        const std::string tag = std::to_string(id);
        remote_file(++id, "orphan" + tag + ".png");
        remote_file(++id, "used.png");
        // Two files share one name, which gives the repeat route a duplicate and the redundancy
        // route orphans to plan.
        remote_file(++id, "dup" + tag + ".png");
        remote_file(++id, "dup" + tag + ".png");
        const Json body = {{"token", "tk"}, {"remote", 1}, {"delete", true}, {"dry_run", true}};
        const auto files = files_under(env.workspace.path());
        const std::size_t changes = cloud_changes(cloud);
        env.kernel.clear_history();

        const stub::JsonReply reply = env.post(c.route, body);
        ASSERT_EQ(reply.status, 200) << reply.text;
        EXPECT_TRUE(env.kernel.toasts().empty());
        for (const auto& request : env.kernel.requests()) {
            EXPECT_TRUE(kernel_read(request.path)) << request.path;
        }
        EXPECT_EQ(cloud_changes(cloud), changes);
        EXPECT_EQ(without_token(files_under(env.workspace.path())), without_token(files));
        const Json plan = reply.json["data"]["plan"];
        EXPECT_EQ(plan["route"], c.route);
        EXPECT_EQ(plan["folder"], kDirId);
        // A history of 0 plans a move to the trash; any other value names the history folder.
        EXPECT_EQ(plan["to"], c.history == 0 ? Json("trash") : Json(c.history));
        std::vector<long long> planned;
        for (const Json& file : plan["files"]) {
            planned.push_back(file["fileId"]);
            EXPECT_EQ(file["etag"], "E-" + file["filename"].get<std::string>());
        }
        std::sort(planned.begin(), planned.end());

        const char* move = c.history == 0 ? FakeCloud123::kTrash : FakeCloud123::kMove;
        // Counts the earlier cases' move calls, so only this case's real run is compared with its
        // plan.
        const std::size_t earlier = cloud.requests_to(move).size();
        Json real = body;
        real.erase("dry_run");
        ASSERT_EQ(env.post(c.route, real).status, 200);
        EXPECT_EQ(moved(move, earlier), planned);
        // The plan must not be empty, or the equal comparison above would prove nothing.
        EXPECT_FALSE(planned.empty());

        const stub::JsonReply restore =
            env.post("/remote/restore", {{"token", "tk"}, {"remote", 1}, {"dry_run", true}});
        std::vector<long long> back;
        for (const Json& file : restore.json["data"]["plan"]["restored"]) {
            back.push_back(file["fileId"]);
        }
        std::sort(back.begin(), back.end());
        // The dry restore plans to bring back exactly the files just moved, and makes no recover
        // call.
        EXPECT_EQ(back, planned) << restore.text;
        EXPECT_TRUE(cloud.requests_to(FakeCloud123::kRecover).empty());
    }
}

// A clean-up the real run would refuse is refused dry too, with its ERROR line but no toast.
TEST_F(DryRunCleanUp, ARefusedPlanShowsNoToast) {
    // With dir_id 0, the clean-up is refused with a 500, logs its refusal line once, and shows no
    // toast, dry as it would be for real.
    const Json cloud_part = {
        {"cloud_123",
         {{"AK", "ak-1"}, {"SK", kSecret}, {"dir_id", 0}, {"remote_path", cloud.public_url()}}}};
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    remote_file(1, "orphan.png");
    const Json body = {{"token", "tk"}, {"remote", 1}, {"delete", true}, {"dry_run", true}};

    EXPECT_EQ(env.post("/remote/redundancy", body).status, 500);
    EXPECT_TRUE(env.kernel.toasts().empty());
    EXPECT_EQ(cloud_changes(cloud), 0u);
    EXPECT_EQ(
        env.log_lines("action_remote", "refused, the upload folder is the drive's root").size(),
        1u);
}

}  // namespace
