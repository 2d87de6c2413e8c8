// The remote listing's cache files and the removal rule, in-process against the stand-in open
// platform.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "action/remote.h"
#include "action/remote_clean_up.h"
#include "support/log_line.h"
#include "support/log_watch.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"

namespace {

using stub::FakeCloud123;

class RemoteAction : public stub::Cloud123Test {
  protected:
    void SetUp() override {
        Cloud123Test::SetUp();
        // Every cache file that a test below writes or reads lies under record_dir, so each test
        // starts with no cache at all and can read the files back by their plain names.
        SiyuanConfig::instance().record_path = record_dir.path();
    }

    // Each entry has size 3 and lies in the upload folder kDirId. Only the id, the name and the
    // etag change between calls.
    void add(long long id, const std::string& filename, const std::string& etag) {
        stub::CloudEntry entry;
        entry.fileId = id;
        entry.filename = filename;
        entry.etag = etag;
        entry.size = 3;
        entry.parentFileId = kDirId;
        cloud().add_entry(entry);
    }

    // Runs load_cache to its end inside run_to_end and copies the vector out. The tests below
    // expect a failing load_cache to throw out of this call.
    static std::vector<Json> load(EndPoint remote, bool renew = false) {
        std::vector<Json> files;
        run_to_end([&]() -> Task<void> {
            std::vector<Json> loaded = co_await ActionRemote::load_cache(remote, renew);
            files = std::move(loaded);
        });
        return files;
    }

    // Gives only the lines written since `log` began watching, as "LEVEL message" strings.
    std::vector<std::string> lines() const { return stub::levels_and_messages(log.new_lines()); }

    stub::TempDir record_dir;
    // Built with the fixture, so lines() sees nothing a previous test logged.
    stub::LogWatch log{stub::logger_file("action_remote")};
};

TEST_F(RemoteAction, RenewalWritesTheListingAndTheNameDigestMap) {
    // Two entries share a name but differ in etag. The name map keeps one key per name, in the
    // order of its first appearance, with the later etag "e3". That gives map_amount 2 against
    // file_amount 3.
    add(11, "旅行_a.png", "e1");
    add(12, "b.png", "e2");
    add(13, "旅行_a.png", "e3");

    const std::vector<Json> files = run_task([&] { return ActionRemote::renew_cache(); });

    ASSERT_EQ(files.size(), 3u);
    // The listing keeps the cloud's order: element 2 is the listing form of the third entry added.
    EXPECT_EQ(files[2], cloud().entries()[2].listing());
    const std::string cache = stub::read_text(record_dir / "cloud_123.json");
    EXPECT_EQ(cache, dump_pretty(Json(files)));
    // The cache is written indented by four spaces, with fileId before filename and the non-ASCII
    // name stored as raw text, not escaped.
    EXPECT_TRUE(cache.starts_with(
        "[\n    {\n        \"fileId\": 11,\n        \"filename\": \"旅行_a.png\""))
        << cache;
    EXPECT_EQ(stub::read_text(record_dir / "name_md5_map.json"),
              "{\n    \"旅行_a.png\": \"e3\",\n    \"b.png\": \"e2\"\n}");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "INFO ActionRemote.renew_cache | finished | remote:EndPoint.CLOUD_123 "
                           "file_amount:3 map_amount:2"}));
    // A plain load, without renewal, reads back exactly what the renewal returned.
    EXPECT_EQ(load(EndPoint::CLOUD_123), files);
}

TEST_F(RemoteAction, ListingsOnlyComeFromTheCloudDrive) {
    // Every end point except CLOUD_123 throws, both when renewing and when loading with renewal.
    // No map file appears and no list request reaches the platform.
    for (const EndPoint remote : {EndPoint::NONE, EndPoint::PICGO, EndPoint::SIYUAN}) {
        EXPECT_ANY_THROW(run_task([&] { return ActionRemote::renew_cache(remote); }))
            << endpoint_name(remote);
        EXPECT_ANY_THROW(load(remote, true)) << endpoint_name(remote);
    }
    EXPECT_FALSE(stub::file_exists(record_dir / "name_md5_map.json"));
    EXPECT_TRUE(cloud().requests_to(FakeCloud123::kList).empty());
}

TEST_F(RemoteAction, ACacheFileThatIsMissingBrokenOrNoListingRaises) {
    const struct {
        const char* what;
        EndPoint remote;
        std::optional<std::string> content;
    } cases[] = {
        {"never renewed", EndPoint::CLOUD_123, std::nullopt},
        {"cut short", EndPoint::CLOUD_123, R"([{"fileId": 1, "filename": "a.png")"},
        {"not UTF-8", EndPoint::CLOUD_123, "[\"\xff\"]"},
        {"the workspace cache", EndPoint::SIYUAN, R"({"b1": {"filename": "a.png"}})"},
        {"no such end point", EndPoint::NONE, std::nullopt},
    };
    // The file is removed first so that a cache left by an earlier case cannot satisfy this load.
    // Content is written only when the case gives some: truncated JSON, a byte that is not UTF-8,
    // or an object instead of an array.
    for (const auto& c : cases) {
        const std::string path = ActionRemote::cache_path(c.remote);
        std::remove(path.c_str());
        if (c.content) {
            stub::write_text(path, *c.content);
        }
        EXPECT_ANY_THROW(load(c.remote)) << c.what;
    }
}

// The choice only: moving the chosen files is the clean-up's work.
TEST_F(RemoteAction, RemovalKeepsTheLastIdsOfEachGroupAndWarnsOfEmptySelections) {
    // Groups map a name to etag keys, each holding ids. save_amount N keeps the last N ids of each
    // group. For N=1: E2 [107] keeps 107 and leaves nothing, so it warns. E1 [105,101] keeps 101
    // and selects 105. E4 [104,103] selects 104.
    const Json groups =
        Json::parse(R"({"a.png":{"E2":[107],"E1":[105,101]},"c.png":{"E4":[104,103]}})");
    const auto warning = [](int save_amount, const char* name_and_etag) {
        return "WARNING ActionRemote.del_repeat | No files available for deletion | "
               "save_amount:" +
               std::to_string(save_amount) + " " + name_and_etag + " ids:[]";
    };
    const struct {
        std::size_t save_amount;
        std::vector<long long> selection;
        std::vector<std::string> lines;
    } cases[] = {
        {1,
         {105, 104},
         {"INFO ActionRemote.del_repeat | remote:EndPoint.CLOUD_123 save_amount:1",
          warning(1, "filename:a.png etag:E2"),
          "INFO ActionRemote.del_repeat | filename:a.png file_id:105 etag:E1",
          "INFO ActionRemote.del_repeat | filename:c.png file_id:104 etag:E4"}},
        {0,
         {107, 105, 101, 104, 103},
         {"INFO ActionRemote.del_repeat | remote:EndPoint.CLOUD_123 save_amount:0",
          "INFO ActionRemote.del_repeat | filename:a.png file_id:107 etag:E2",
          "INFO ActionRemote.del_repeat | filename:a.png file_id:105 etag:E1",
          "INFO ActionRemote.del_repeat | filename:a.png file_id:101 etag:E1",
          "INFO ActionRemote.del_repeat | filename:c.png file_id:104 etag:E4",
          "INFO ActionRemote.del_repeat | filename:c.png file_id:103 etag:E4"}},
        {2,
         {},
         {"INFO ActionRemote.del_repeat | remote:EndPoint.CLOUD_123 save_amount:2",
          warning(2, "filename:a.png etag:E2"), warning(2, "filename:a.png etag:E1"),
          warning(2, "filename:c.png etag:E4")}},
    };
    for (const auto& c : cases) {
        // A fresh watch for each case, so each case's lines are compared on their own.
        log = stub::LogWatch(stub::logger_file("action_remote"));

        EXPECT_EQ(ActionRemote::del_repeat(groups, EndPoint::CLOUD_123, c.save_amount), c.selection)
            << c.save_amount;

        EXPECT_EQ(lines(), c.lines) << c.save_amount;
    }
    // del_repeat only chooses ids. None of the three cases sent a request to the platform.
    EXPECT_TRUE(cloud().requests().empty());
}

// A plan keeps, once each, only the selected ids that the listing shows as live files of the
// upload folder; it moves nothing.
TEST_F(RemoteAction, APlanTakesOnlyLiveFilesOfTheUploadFolder) {
    // Only entries with type 0, trashed 0 and parent kDirId count as live files of the upload
    // folder in the plan.
    const auto entry = [](long long id, long long parent, int type, int trashed) {
        return Json{{"fileId", id},           {"filename", std::to_string(id) + ".png"},
                    {"type", type},           {"etag", "E"},
                    {"parentFileId", parent}, {"trashed", trashed}};
    };
    const std::vector<Json> listing = {entry(1, kDirId, 0, 0), entry(2, kDirId, 0, 1),
                                       entry(3, 77, 0, 0),     entry(4, kDirId, 1, 0),
                                       entry(5, kDirId, 0, 0), entry(6, kDirId, 0, 0)};

    // Selection trace: 5 and 1 are live and are kept in selection order, with the second 1
    // dropped. 2 is trashed, 3 lies in folder 77, 4 has type 1 and 9 is not in the listing. That
    // gives the four logged lines, the first for id 2.
    const CleanUpPlan plan =
        RemoteCleanUp::plan("/remote/repeat", EndPoint::CLOUD_123, {5, 1, 2, 3, 4, 9, 1}, listing);

    EXPECT_EQ(plan.files, (std::vector<Json>{listing[4], listing[0]}));
    EXPECT_EQ(plan.listing, listing);
    EXPECT_EQ(plan.folder, kDirId);
    EXPECT_EQ(plan.route, "/remote/repeat");
    const auto left = lines();
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[0],
              "WARNING ActionRemote.clean_up | not a file of the upload folder, left alone | "
              "file_id:2");
    EXPECT_TRUE(cloud().requests().empty());
}

}  // namespace
