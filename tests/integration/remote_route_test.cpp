// The remote maintenance routes end to end: the service as a child process against the stand-in
// kernel and the stand-in open platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_cloud123.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using stub::FakeCloud123;
using stub::ServiceEnv;

// The document that SetUp creates with the title "旅行". Every paragraph the tests add belongs to
// it.
constexpr const char* kDoc = "20240101000000-doc0001";
// The upload folder given to the service. remote_file puts every entry it makes here.
constexpr long long kDirId = 42;
// The reply of a route that succeeds without returning data.
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

class RemoteRoute : public testing::Test {
  protected:
    void SetUp() override {
        // No history_dir_id is configured here, so removals go through the trash request. The test
        // at 706 configures one to get moves instead.
        const Json cloud_part = {{"cloud_123",
                                  {{"AK", "ak-1"},
                                   {"SK", "sk-1"},
                                   {"dir_id", kDirId},
                                   {"remote_path", cloud.public_url()}}}};
        ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
        env.kernel.add_document(kDoc, "旅行");
    }

    // Each request carries token "tk" and remote 1 unless `fields` overrides them, as {"remote",
    // 2} does in the tests of other end points.
    stub::JsonReply post(const std::string& path, Json fields = Json::object()) const {
        Json body = {{"token", "tk"}, {"remote", 1}};
        body.update(fields);
        return env.post(path, body);
    }

    // Adds a live file of size 5 in the upload folder. Names and etags decide how the service
    // groups files.
    void remote_file(long long id, const std::string& filename, const std::string& etag) {
        stub::CloudEntry entry;
        entry.fileId = id;
        entry.filename = filename;
        entry.etag = etag;
        entry.size = 5;
        entry.parentFileId = kDirId;
        cloud.add_entry(entry);
    }

    // A paragraph of the document that shows a picture of the workspace.
    void picture(const std::string& block, const std::string& name) {
        // The picture's bytes go into the workspace assets folder, and the paragraph links it by a
        // relative path.
        stub::write_text(env.workspace / ("assets/" + name), stub::png("bytes of " + name));
        env.kernel.add_paragraph(block, kDoc, "![](assets/" + name + ")");
    }

    std::string record_path(const std::string& name) const {
        return env.workspace / ("plugins/plugin-brimwell/config/record/" + name);
    }

    // Every id the service asked the platform to remove, one sequence per call.
    std::vector<std::vector<long long>> removals(const char* path = FakeCloud123::kTrash) const {
        // The FileIds of each request to `path`, in request order. The default path counts trash
        // requests; pass kMove to count moves into the history folder.
        std::vector<std::vector<long long>> calls;
        for (const auto& request : cloud.requests_to(path)) {
            calls.push_back(Json::parse(request.body).at("FileIds").get<std::vector<long long>>());
        }
        return calls;
    }

    // Members are built in declaration order, so `cloud` exists before env reads its base_url.
    FakeCloud123 cloud;  // before the service, which is pointed at it
    ServiceEnv env{{.cloud123_url = cloud.base_url()}};
};

// a.png/E1 holds ids 12 and 30. Keeping one copy keeps 12 and trashes 30. b.png is split into
// etags E2 and E3 with one id each, so nothing can go and both groups warn. c.png, alone under its
// name, logs nothing.
TEST_F(RemoteRoute, RepeatRemovesTheLaterCopiesAndKeepsTheLowestId) {
    remote_file(12, "a.png", "E1");
    remote_file(20, "b.png", "E2");
    remote_file(21, "b.png", "E3");
    remote_file(30, "a.png", "E1");
    remote_file(40, "c.png", "E4");

    EXPECT_EQ(post("/remote/repeat", {{"renew_remote", true}, {"delete", true}}).text, kOk);

    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{30}}));
    const auto entries = cloud.entries();
    EXPECT_FALSE(entries[0].trashed);  // id 12
    EXPECT_TRUE(entries[3].trashed);   // id 30
    EXPECT_EQ(env.log_lines("action_remote", "No files available for deletion"),
              (std::vector<std::string>{
                  "WARNING ActionRemote.del_repeat | No files available for deletion | "
                  "save_amount:1 filename:b.png etag:E3 ids:[]",
                  "WARNING ActionRemote.del_repeat | No files available for deletion | "
                  "save_amount:1 filename:b.png etag:E2 ids:[]"}));
    EXPECT_EQ(env.log_lines("action_remote", "remote:"),
              (std::vector<std::string>{
                  "INFO ActionRemote.del_repeat | remote:EndPoint.CLOUD_123 save_amount:1"}));

    // A removal lists the folder again, whatever the cache file says: id 30 lies in the trash.
    EXPECT_EQ(post("/remote/repeat", {{"delete", true}}).text, kOk);
    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{30}}));
    EXPECT_EQ(cloud.requests_to(FakeCloud123::kList).size(), 2u);
}

TEST_F(RemoteRoute, ShowAnswersTheGroupsFoundBeforeAnyRemoval) {
    remote_file(12, "a.png", "E1");
    remote_file(30, "a.png", "E1");
    remote_file(31, "b.png", "E2");
    ASSERT_EQ(post("/remote/reload").text, kOk);
    // Only a.png shows up, with ids [30,12]. b.png has a single copy, so it forms no group.
    const std::string shown =
        R"({"data":{"result":true,"message":"Ok","data":{"a.png":{"E1":[30,12]}}}})";
    const struct {
        bool show;
        bool remove;
        std::string answer;
        std::vector<std::vector<long long>> removals;
    } cases[] = {
        {true, false, shown, {}},
        {false, false, kOk, {}},
        {true, true, shown, {{30}}},
    };
    // removals() counts every request so far. Only the third case, which asks to delete, adds the
    // call for 30.
    for (const auto& c : cases) {
        EXPECT_EQ(post("/remote/repeat", {{"show", c.show}, {"delete", c.remove}}).text, c.answer);
        EXPECT_EQ(removals(), c.removals) << c.show << c.remove;
    }
}

// p1 and p2 use a.png and c.png. b.png (ids 2 and 3, same etag) and d.png (id 4) are used by no
// note, so all three ids go in one request with save_amount 0, and check_no_reference counts 3
// files.
TEST_F(RemoteRoute, RedundancyRemovesEveryCopyOfEachUnreferencedName) {
    picture("p1", "a.png");
    picture("p2", "c.png");
    remote_file(1, "a.png", "E1");
    remote_file(2, "b.png", "E3");
    remote_file(3, "b.png", "E3");
    remote_file(4, "d.png", "E5");
    remote_file(5, "c.png", "E6");

    const auto reply =
        post("/remote/redundancy",
             {{"renew_siyuan", true}, {"renew_remote", true}, {"show", true}, {"delete", true}});

    EXPECT_EQ(reply.text, R"({"data":{"result":true,"message":"Ok","data":)"
                          R"({"b.png":{"E3":[2,3]},"d.png":{"E5":[4]}}}})");
    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{2, 3, 4}}));
    EXPECT_TRUE(env.log_lines("action_remote", "No files available").empty());
    EXPECT_EQ(env.log_lines("action_remote", "save_amount:"),
              (std::vector<std::string>{
                  "INFO ActionRemote.del_repeat | remote:EndPoint.CLOUD_123 save_amount:0"}));
    EXPECT_EQ(env.log_lines("interface_remote", "check_no_reference | amount"),
              (std::vector<std::string>{"INFO ICloud123.check_no_reference | amount:3"}));
    EXPECT_EQ(env.log_lines("interface_remote", "delete_files"),
              (std::vector<std::string>{"INFO ICloud123.delete_files | quantity_deleted:3"}));
}

TEST_F(RemoteRoute, RemovalMovesIntoTheHistoryFolderWhenOneIsConfigured) {
    const Json cloud_part = {{"cloud_123",
                              {{"AK", "ak-1"},
                               {"SK", "sk-1"},
                               {"dir_id", kDirId},
                               {"history_dir_id", 77},
                               {"remote_path", cloud.public_url()}}}};
    // With history_dir_id 77, the copy chosen for removal is moved into folder 77 rather than
    // trashed.
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    remote_file(12, "a.png", "E1");
    remote_file(30, "a.png", "E1");

    EXPECT_EQ(post("/remote/repeat", {{"renew_remote", true}, {"delete", true}}).text, kOk);

    EXPECT_EQ(removals(FakeCloud123::kMove), (std::vector<std::vector<long long>>{{30}}));
    EXPECT_TRUE(removals(FakeCloud123::kTrash).empty());
    // Entry index 1 is id 30, the copy removed, while 12 stays.
    EXPECT_EQ(cloud.entries()[1].parentFileId, 77);
}

TEST_F(RemoteRoute, LackLogsEachWorkspacePictureTheRemoteListingLacks) {
    picture("p1", "a.png");
    picture("p2", "b.png");
    // p3 shows b.png a second time, so b.png appears twice in each list of missing pictures.
    env.kernel.add_paragraph("p3", kDoc, "again ![](assets/b.png)");
    picture("p4", "c.png");
    ASSERT_EQ(env.post("/siyuan/notebooks",
                       {{"token", "tk"}, {"method", "reloadInfo"}, {"notebook_id", kDoc}})
                  .text,
              kOk);
    const struct {
        bool remote_holds_a;
        std::vector<std::string> missing;  // sorted: the cache's order is that of the fetches
    } cases[] = {
        {true, {"b.png", "b.png", "c.png"}},
        {false, {"a.png", "b.png", "b.png", "c.png"}},  // an empty remote listing
    };
    for (const auto& c : cases) {
        // Each case starts from an empty platform and adds only what it needs. With a.png on the
        // drive, only b, b and c are missing. With an empty listing, all four are.
        cloud.reset();
        if (c.remote_holds_a) {
            remote_file(1, "a.png", "E1");
        }
        const std::size_t before = env.log_lines("router_local", "CheckAction").size();

        EXPECT_EQ(post("/local/lack", {{"renew_remote", true}}).text, kOk);

        auto lines = env.log_lines("router_local", "CheckAction");
        // Drops the lines logged by earlier cases, leaving this case's per-file lines and the
        // final amount line.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(lines.size(), c.missing.size() + 1);
        EXPECT_EQ(lines.back(), "INFO CheckAction.check_miss_in_remote | amount:" +
                                    std::to_string(c.missing.size()));
        lines.pop_back();
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected;
        for (const auto& name : c.missing) {
            expected.push_back("INFO CheckAction.check_miss_in_remote | filename:" + name);
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(RemoteRoute, ReloadOfAnotherEndPointFailsAndLeavesBothFilesAsTheyWere) {
    remote_file(12, "旅行_a.png", "E1");
    remote_file(13, "b.png", "E2");
    ASSERT_EQ(post("/remote/reload").text, kOk);
    const std::string cache = stub::read_text(record_path("cloud_123.json"));
    const std::string map = stub::read_text(record_path("name_md5_map.json"));
    EXPECT_EQ(map, "{\n    \"旅行_a.png\": \"E1\",\n    \"b.png\": \"E2\"\n}");
    remote_file(14, "c.png", "E3");

    for (const int remote : {2, 0, 3}) {
        // Remotes 2, 0 and 3 all fail with 500. The cache and the map stay byte for byte as the
        // first reload wrote them. The single list request shows that none of these reloads
        // reached the platform, so the file 14 added after the first reload is never listed.
        EXPECT_EQ(post("/remote/reload", {{"remote", remote}}).status, 500) << remote;
    }

    EXPECT_EQ(stub::read_text(record_path("cloud_123.json")), cache);
    EXPECT_EQ(stub::read_text(record_path("name_md5_map.json")), map);
    EXPECT_EQ(cloud.requests_to(FakeCloud123::kList).size(), 1u);
}

TEST_F(RemoteRoute, AnyOtherRemoteEndsWith500BeforeAnythingIsRemoved) {
    picture("p1", "a.png");
    remote_file(12, "b.png", "E1");
    remote_file(30, "b.png", "E1");
    // Both the cloud cache and siyuan.json exist first, so every failure below comes from the
    // remote value, not from a missing file.
    ASSERT_EQ(post("/remote/reload").text, kOk);
    ASSERT_EQ(post("/local/lack", {{"renew_siyuan", true}}).text, kOk);  // writes siyuan.json
    const Json cases[] = {
        {{"remote", 2}, {"delete", true}},
        {{"remote", 3}, {"delete", true}},
        {{"remote", 0}, {"delete", true}},
        {{"remote", 2}, {"delete", true}, {"renew_remote", true}},
    };
    for (const Json& fields : cases) {
        for (const char* route : {"/remote/repeat", "/remote/redundancy", "/local/lack"}) {
            EXPECT_EQ(post(route, fields).status, 500) << route << fields.dump();
        }
    }
    EXPECT_TRUE(removals(FakeCloud123::kTrash).empty());
    EXPECT_TRUE(removals(FakeCloud123::kMove).empty());
    // After all the failures the service still answers. b.png/E1 holds 12 and 30, so 30 is
    // trashed.
    EXPECT_EQ(post("/remote/repeat", {{"delete", true}}).text, kOk);  // the service goes on
    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{30}}));
}

TEST_F(RemoteRoute, AMissingOrBrokenCacheFileEndsWith500) {
    picture("p1", "a.png");
    remote_file(12, "a.png", "E1");
    // Nothing has written cloud_123.json yet.
    EXPECT_EQ(post("/remote/repeat").status, 500);                         // never renewed
    EXPECT_EQ(post("/local/lack", {{"renew_remote", true}}).status, 500);  // no siyuan.json
    // Renewing both writes siyuan.json and the cloud cache, so the same route succeeds.
    EXPECT_EQ(post("/local/lack", {{"renew_siyuan", true}, {"renew_remote", true}}).status, 200);
    stub::write_text(record_path("cloud_123.json"), "[{\"fileId\": 12,");
    EXPECT_EQ(post("/remote/repeat").status, 500);
    // Renewal rewrites the broken cache, so the route succeeds again.
    EXPECT_EQ(post("/remote/redundancy", {{"renew_remote", true}}).status, 200);
    stub::write_text(record_path("siyuan.json"), "{broken");
    EXPECT_EQ(post("/local/lack").status, 500);
    // The unreferenced check reads the workspace itself, never siyuan.json.
    EXPECT_EQ(post("/remote/redundancy", {{"delete", true}}).status, 200);
    // a.png is shown by p1, so the redundancy check with delete finds nothing to remove.
    EXPECT_TRUE(removals().empty());
}

// Pictures still shown somewhere: a database cell (a view file as the kernel writes it, with a
// column without cells and a cell without assets), the second picture of a paragraph, a picture
// in a heading, a link nobody can fetch, an escaped name, and a paragraph written after the last
// rebuild of siyuan.json. Only the unreferenced file goes, and nothing is fetched.
TEST_F(RemoteRoute, RedundancyKeepsEveryPictureTheWorkspaceShowsNow) {
    // Links are built on the platform's public URL, matching the names of the remote files added
    // below.
    const std::string prefix = cloud.public_url() + "/";
    env.kernel.add_paragraph("p1", kDoc,
                             "two ![](" + prefix + "first.png) and ![](" + prefix + "second.png)");
    // A heading block whose link carries a title after the address. Its name still counts as used.
    env.kernel.add_block({{"id", "h1"},
                          {"root_id", kDoc},
                          {"type", "h"},
                          {"markdown", "## ![t](" + prefix + "heading.png \"title\")"}});
    // A host nobody can reach. The name gone.png still protects the remote file of that name.
    env.kernel.add_paragraph("p2", kDoc, "![](https://unreachable.invalid/gone.png)");
    env.kernel.add_paragraph("p3", kDoc, "![](" + prefix + "my%20cat.png)");
    // Column k1 has no values and cell c1 has no mAsset. Only cell c2 names db.png.
    stub::write_text(env.workspace / "storage/av/20240101000000-avdb001.json",
                     R"({"spec":5,"id":"20240101000000-avdb001","name":"db","keyValues":[)"
                     R"({"key":{"id":"k1","name":"name","type":"block"}},)"
                     R"({"key":{"id":"k2","name":"pics","type":"mAsset"},"values":[)"
                     R"({"id":"c1","keyID":"k2","blockID":"r1","type":"mAsset"},)"
                     R"({"id":"c2","keyID":"k2","blockID":"r2","type":"mAsset","mAsset":[)"
                     R"({"type":"image","name":"","content":")" +
                         prefix + R"(db.png"}]}]}],"views":[]})");
    // A view whose keyValues is null must read as holding no reference, not as unreadable.
    stub::write_text(env.workspace / "storage/av/20240101000000-avdb002.json",
                     R"({"spec":5,"id":"20240101000000-avdb002","keyValues":null,"views":[]})");
    // Saved so the end of the test can show that the redundancy route leaves siyuan.json alone.
    ASSERT_EQ(post("/local/lack", {{"renew_siyuan", true}, {"renew_remote", true}}).text, kOk);
    const std::string cache = stub::read_text(record_path("siyuan.json"));
    cloud.reset();  // forgets the fetches of that rebuild
    // Written after siyuan.json was rebuilt. later.png staying shows the references are read from
    // the workspace at the time of the request.
    env.kernel.add_paragraph("p4", kDoc, "later ![](" + prefix + "later.png)");
    const char* kept[] = {"first.png",  "second.png", "heading.png", "gone.png",
                          "my cat.png", "db.png",     "later.png"};
    // The kept names get ids 1 to 7 and etags E1 to E7. orphan.png, with id 50, is the only unused
    // file.
    long long id = 0;
    for (const char* name : kept) {
        ++id;
        remote_file(id, name, "E" + std::to_string(id));
    }
    remote_file(50, "orphan.png", "E50");

    EXPECT_EQ(
        post("/remote/redundancy", {{"renew_remote", true}, {"show", true}, {"delete", true}}).text,
        R"({"data":{"result":true,"message":"Ok","data":{"orphan.png":{"E50":[50]}}}})");

    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{50}}));
    EXPECT_TRUE(cloud.requests_to("/public/first.png").empty());
    EXPECT_TRUE(cloud.requests_to("/public/db.png").empty());
    EXPECT_EQ(stub::read_text(record_path("siyuan.json")), cache);  // not asked to renew it
}

// The references are read page by page (the kernel caps a statement without a limit at 64 rows).
TEST_F(RemoteRoute, RedundancyReadsTheReferencesOfEveryPage) {
    // 250 paragraphs, each using its own name n0.png to n249.png.
    for (int i = 0; i < 250; ++i) {
        env.kernel.add_paragraph("p" + std::to_string(i), kDoc,
                                 "![](" + cloud.public_url() + "/n" + std::to_string(i) + ".png)");
    }
    // n0 comes from the first page and n249 from the last. Keeping both shows every page was read.
    remote_file(1, "n0.png", "E1");
    remote_file(2, "n249.png", "E2");
    remote_file(3, "orphan.png", "E3");

    EXPECT_EQ(post("/remote/redundancy", {{"renew_remote", true}, {"delete", true}}).text, kOk);

    EXPECT_EQ(removals(), (std::vector<std::vector<long long>>{{3}}));
    const auto statements = env.kernel.statements();
    // Each page is one statement containing "as markdown". 250 rows take exactly two.
    const auto pages = std::count_if(statements.begin(), statements.end(), [](const auto& stmt) {
        return stmt.find("as markdown") != std::string::npos;
    });
    EXPECT_EQ(pages, 2);
}

// The kernel's real view files may leave out members; one that cannot be read could hold any
// reference: a removal is refused, a report is answered with a warning.
TEST_F(RemoteRoute, RedundancyWithAnUnreadableViewFileRemovesNothing) {
    remote_file(1, "orphan.png", "E1");
    const std::string view = env.workspace / "storage/av/20240101000000-avdb001.json";
    const struct {
        const char* content;
        const char* reason;
    } cases[] = {{"{\"keyValues\":", "not valid JSON"}, {"[1]", "not a database view"}};
    for (const auto& c : cases) {
        stub::write_text(view, c.content);
        EXPECT_EQ(post("/remote/redundancy", {{"renew_remote", true}, {"delete", true}}).status,
                  500);
        EXPECT_EQ(post("/remote/redundancy", {{"renew_remote", true}, {"show", true}}).text,
                  R"({"data":{"result":true,"message":"Ok","data":{"orphan.png":{"E1":[1]}}}})");
        const std::string named = "view:" + view + " reason:" + c.reason;
        // Two lines name the view: the ERROR line of the refused removal and the WARNING line of
        // the report.
        EXPECT_EQ(env.log_lines("action_remote", named).size(), 2u) << c.reason;
    }
    EXPECT_TRUE(removals().empty());
    EXPECT_TRUE(removals(FakeCloud123::kMove).empty());
}

// The listing also holds a trashed copy (with the lower id) and a folder: only live files count.
TEST_F(RemoteRoute, TrashedEntriesAndFoldersAreNeverReportedNorRemoved) {
    picture("p1", "a.png");
    picture("p2", "lost.png");
    const auto entry = [](long long id, const std::string& name, int type, bool trashed) {
        stub::CloudEntry made;
        made.fileId = id;
        made.filename = name;
        made.etag = "E-" + name;
        made.type = type;
        made.trashed = trashed;
        made.parentFileId = kDirId;
        return made;
    };
    // Entry 5 is a trashed copy of a.png with the lower id, 7 has type 1, 10 is the only live
    // a.png, and 11 is the only copy of lost.png, which is trashed.
    cloud.add_entry(entry(5, "a.png", 0, true));
    cloud.add_entry(entry(7, "pics", 1, false));
    cloud.add_entry(entry(10, "a.png", 0, false));
    cloud.add_entry(entry(11, "lost.png", 0, true));
    const std::string nothing = R"({"data":{"result":true,"message":"Ok","data":{}}})";

    // a.png has one live copy, so repeat finds no group. redundancy sees a.png in use and ignores
    // both the trashed entries and the type 1 entry, so both routes answer empty data.
    EXPECT_EQ(
        post("/remote/repeat", {{"renew_remote", true}, {"show", true}, {"delete", true}}).text,
        nothing);
    EXPECT_EQ(post("/remote/redundancy", {{"show", true}, {"delete", true}}).text, nothing);
    ASSERT_EQ(post("/local/lack", {{"renew_siyuan", true}}).text, kOk);

    EXPECT_TRUE(removals().empty());
    EXPECT_TRUE(removals(FakeCloud123::kMove).empty());
    // The cache holds the listing as received, trashed entries and the folder included.
    const Json cache = Json::parse(stub::read_text(record_path("cloud_123.json")));
    ASSERT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache[0]["trashed"], 1);
    EXPECT_EQ(cache[1]["type"], 1);
    // A name whose only listed copy is trashed is missing from the drive.
    EXPECT_EQ(env.log_lines("router_local", "CheckAction"),
              (std::vector<std::string>{"INFO CheckAction.check_miss_in_remote | filename:lost.png",
                                        "INFO CheckAction.check_miss_in_remote | amount:1"}));
}

TEST_F(RemoteRoute, NoRemovalWhileTheUploadFolderIsTheDriveRoot) {
    const Json cloud_part = {{"cloud_123",
                              {{"AK", "ak-1"},
                               {"SK", "sk-1"},
                               {"dir_id", 0},
                               {"history_dir_id", 77},
                               {"remote_path", cloud.public_url()}}}};
    // dir_id 0 makes the drive root the upload folder. Listing and showing still work, but every
    // removal is refused.
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    stub::CloudEntry entry;
    // One CloudEntry is reused, and only its id changes between the two adds, so both copies share
    // name and etag.
    for (const long long id : {1, 2}) {
        entry.fileId = id;
        entry.filename = "a.png";
        entry.etag = "E1";
        cloud.add_entry(entry);
    }
    const std::string shown =
        R"({"data":{"result":true,"message":"Ok","data":{"a.png":{"E1":[2,1]}}}})";
    EXPECT_EQ(post("/remote/repeat", {{"renew_remote", true}, {"show", true}}).text, shown);
    EXPECT_EQ(post("/remote/repeat", {{"show", true}, {"delete", true}}).status, 500);
    EXPECT_EQ(post("/remote/redundancy", {{"delete", true}}).status, 500);
    EXPECT_TRUE(removals().empty());
    EXPECT_TRUE(removals(FakeCloud123::kMove).empty());
    // One refused line for the repeat delete and one for the redundancy delete.
    EXPECT_EQ(env.log_lines("action_remote", "refused").size(), 2u);
}

TEST_F(RemoteRoute, AListingStillRateLimitedEndsWith500AndKeepsBothFiles) {
    picture("p1", "a.png");
    remote_file(12, "a.png", "E1");
    remote_file(30, "a.png", "E1");
    remote_file(31, "b.png", "E2");
    ASSERT_EQ(post("/remote/reload").text, kOk);
    // Both files are captured after a successful reload. Each failing case below must leave them
    // byte for byte unchanged.
    const std::string cache = stub::read_text(record_path("cloud_123.json"));
    const std::string map = stub::read_text(record_path("name_md5_map.json"));
    const Json cases[] = {
        {{"route", "/remote/reload"}},
        {{"route", "/remote/repeat"}, {"delete", true}},
        {{"route", "/remote/redundancy"}, {"delete", true}},
        {{"route", "/local/lack"}, {"renew_siyuan", true}},
    };
    for (const Json& c : cases) {
        // The limit is set again before each case, because the previous case's requests used it
        // up.
        cloud.rate_limit(FakeCloud123::kList, 3);
        Json fields = c;
        fields.erase("route");
        // Every case asks for a new listing, so every case meets the rate limit.
        fields["renew_remote"] = true;
        EXPECT_EQ(post(c["route"].get<std::string>(), fields).status, 500) << c.dump();
        EXPECT_EQ(stub::read_text(record_path("cloud_123.json")), cache) << c.dump();
        EXPECT_EQ(stub::read_text(record_path("name_md5_map.json")), map) << c.dump();
    }
    // No route removed anything while the listing failed, not even the redundancy delete with the
    // a.png/b.png cache already on disk.
    EXPECT_TRUE(removals().empty());
}

}  // namespace
