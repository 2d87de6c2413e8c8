// Listing the upload folder page by page and removing files in batches, against the stand-in
// open platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/cloud123.h"
#include "interface/remote_cloud123.h"
#include "support/log_line.h"
#include "support/log_watch.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"

namespace {

using stub::FakeCloud123;

// Fixture for the listing and removal tests: files are made on the fake platform through cloud(),
// the JSON bodies the service sent are read back from its request log, and `log` watches the
// interface_remote logger for delete counts.
class Cloud123Listing : public stub::Cloud123Test {
  protected:
    // The listing and delete_files go through this shared instance, while the move, trash and
    // recover calls below are static members of ICloud123.
    static ICloud123& receiver() { return ICloud123::instance(); }

    // `count` files in the upload folder; their ids in listing order.
    std::vector<long long> fill(int count) {
        std::vector<long long> ids;
        for (int i = 0; i < count; ++i) {
            // Names p0.png, p1.png and so on keep every file distinct, so the ids come back in the
            // order add_file gave them, which is the order the listing test expects.
            const std::string name = "p" + std::to_string(i) + ".png";
            ids.push_back(cloud().add_file(name, "bytes of " + name, kDirId));
        }
        return ids;
    }

    // Keeps the order of the listing, so a test can compare it whole against the ids from fill.
    static std::vector<long long> listed_ids(const std::vector<Json>& files) {
        std::vector<long long> ids;
        for (const Json& file : files) {
            ids.push_back(file.at("fileId").get<long long>());
        }
        return ids;
    }

    // The FileIds of every request to `path`, in order.
    static std::vector<std::vector<long long>> sent_batches(const std::string& path) {
        std::vector<std::vector<long long>> batches;
        for (const auto& request : cloud().requests_to(path)) {
            // Each body is parsed as JSON and its FileIds array is kept as one batch, giving one
            // inner vector per call in the order the calls were made.
            batches.push_back(
                Json::parse(request.body).at("FileIds").get<std::vector<long long>>());
        }
        return batches;
    }

    // Builds one scripted list reply with code 0, the given ids as entries and `last_file_id` as
    // the cursor. A test picks the cursor to end the listing, point it backwards or send it back
    // to the start: page({7}, 7) followed by page({8}, 7) points back to 7.
    static stub::Response page(const std::vector<long long>& ids, long long last_file_id) {
        Json entries = Json::array();
        for (const long long id : ids) {
            stub::CloudEntry entry;
            entry.fileId = id;
            entry.filename = std::to_string(id) + ".png";
            entries.push_back(entry.listing());
        }
        const Json data = {{"lastFileId", last_file_id}, {"fileList", entries}};
        return stub::json_response(stub::cloud_reply(0, "ok", data));
    }

    // Opened when the fixture is built, so it sees only the log lines a test writes.
    stub::LogWatch log{stub::logger_file("interface_remote")};
};

TEST_F(Cloud123Listing, TheListingFollowsThePagesToTheLastOne) {
    // 250 files make pages of 100, 100 and 50, so three list requests are expected.
    const std::vector<long long> ids = fill(250);
    // A file in folder 5 must not appear in the result, which shows the listing stays in the
    // upload folder.
    cloud().add_file("elsewhere.png", "x", 5);

    const std::vector<Json> files = run_task([&] { return receiver().get_all_file(); });

    EXPECT_EQ(listed_ids(files), ids);
    // The first entry equals the platform's own listing JSON, so the service returns entries as it
    // received them, not rebuilt ones.
    EXPECT_EQ(files[0], cloud().entries()[0].listing());  // entries as the platform sent them
    const auto requests = cloud().requests_to(FakeCloud123::kList);
    // ASSERT ends the test before requests[1] and requests[2] are read if fewer requests came.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].query, "parentFileId=42&Limit=100");
    // Each later page carries the last id of the page before it as LastFileId: ids[99] after the
    // first 100 and ids[199] after the second 100.
    EXPECT_EQ(requests[1].query, "parentFileId=42&Limit=100&LastFileId=" + std::to_string(ids[99]));
    EXPECT_EQ(requests[2].query,
              "parentFileId=42&Limit=100&LastFileId=" + std::to_string(ids[199]));
}

TEST_F(Cloud123Listing, AnEmptyFolderIsOnePage) {
    // Even an empty folder costs one request, and the result is an empty vector.
    EXPECT_TRUE(run_task([&] { return receiver().get_all_file(); }).empty());
    EXPECT_EQ(cloud().requests_to(FakeCloud123::kList).size(), 1u);
}

// A partial listing would pass for the whole folder.
TEST_F(Cloud123Listing, APageThatStaysRateLimitedRaises) {
    // One page is scripted and the list path is then rate-limited three times, giving four
    // requests in all.
    cloud().script(FakeCloud123::kList, page({7, 8}, 8));
    cloud().rate_limit(FakeCloud123::kList, 3);

    // The call throws Cloud123Error instead of returning the two ids it has already been sent.
    EXPECT_THROW(run_task([&] { return receiver().get_all_file(); }), Cloud123Error);
    EXPECT_EQ(cloud().requests_to(FakeCloud123::kList).size(), 4u);
}

// In each case the listing must stop with Cloud123Error at the bad reply, so the request count
// equals the number of scripted replies.
TEST_F(Cloud123Listing, ARefusedPageOrAListingThatDoesNotAdvanceRaises) {
    const struct {
        const char* what;
        std::vector<stub::Response> replies;
    } cases[] = {
        {"refused second page",
         {page({7}, 7), stub::json_response(stub::cloud_reply(2, "busy", nullptr))}},
        {"second page points back", {page({7}, 7), page({8}, 7)}},
        {"last id 0 would restart the listing", {page({7}, 0)}},
    };
    for (const auto& c : cases) {
        // reset clears the previous case's script and request log, so each case counts only its
        // own requests.
        cloud().reset();
        for (const auto& reply : c.replies) {
            cloud().script(FakeCloud123::kList, reply);
        }
        EXPECT_THROW(run_task([&] { return receiver().get_all_file(); }), Cloud123Error) << c.what;
        // A refused page (code 2) is not sent again, and neither is a page whose cursor does not
        // move forward.
        EXPECT_EQ(cloud().requests_to(FakeCloud123::kList).size(), c.replies.size()) << c.what;
    }
}

TEST_F(Cloud123Listing, RemovalsGoInBatchesOfFiftyInTheGivenOrder) {
    // 120 ids make batches of 50, 50 and 20, in the order given.
    const std::vector<long long> ids = fill(120);
    const std::vector<std::vector<long long>> batches = {{ids.begin(), ids.begin() + 50},
                                                         {ids.begin() + 50, ids.begin() + 100},
                                                         {ids.begin() + 100, ids.end()}};

    // Called with no batch size, trash requests are split at 50.
    run_task([&] { return ICloud123::move_file_to_trash(ids); });
    EXPECT_EQ(sent_batches(FakeCloud123::kTrash), batches);

    run_task([&] { return ICloud123::move_file_to_custom_history_dir(ids, 77); });
    EXPECT_EQ(sent_batches(FakeCloud123::kMove), batches);
    // The target folder is sent with every batch, not only with the first.
    for (const auto& request : cloud().requests_to(FakeCloud123::kMove)) {
        EXPECT_EQ(Json::parse(request.body).at("toParentFileId"), 77);
    }
    // The second argument is the batch size, and a size of 0 is refused with std::invalid_argument
    // before anything is sent.
    EXPECT_THROW(run_task([&] { return ICloud123::move_file_to_trash(ids, 0); }),
                 std::invalid_argument);
}

TEST_F(Cloud123Listing, DeletionGoesToTheHistoryFolderWhenOneIsConfiguredElseToTheTrash) {
    const struct {
        long long history_dir_id;
        const char* path;
        const char* other_path;
    } cases[] = {{0, FakeCloud123::kTrash, FakeCloud123::kMove},
                 {77, FakeCloud123::kMove, FakeCloud123::kTrash}};
    for (const auto& c : cases) {
        cloud().reset();
        // The configuration is a shared instance, so each case sets history_dir_id itself: 0 sends
        // deletions to the trash, and 77 moves them into folder 77.
        Cloud123Config::instance().history_dir_id = c.history_dir_id;
        // Of three new files only the first and third are deleted, so the middle one checks that
        // nothing else is touched.
        const std::vector<long long> ids = fill(3);
        // A fresh watch for each case, so the count line of the previous case is not matched.
        const stub::LogWatch count(stub::logger_file("interface_remote"));

        run_task([&] { return receiver().delete_files(std::vector<long long>{ids[0], ids[2]}); });

        EXPECT_EQ(sent_batches(c.path), (std::vector<std::vector<long long>>{{ids[0], ids[2]}}));
        // Only one of the two paths is used, so a deletion never goes to both the trash and the
        // history folder.
        EXPECT_TRUE(cloud().requests_to(c.other_path).empty()) << c.path;
        const auto removed = [&](const stub::CloudEntry& entry) {
            // With no history folder a removed file stays in its folder but is marked trashed.
            // With folder 77 it is moved there and is not trashed.
            return c.history_dir_id == 0 ? entry.trashed && entry.parentFileId == kDirId
                                         : !entry.trashed && entry.parentFileId == 77;
        };
        const auto entries = cloud().entries();
        EXPECT_TRUE(removed(entries[0])) << c.path;
        EXPECT_FALSE(entries[1].trashed);
        EXPECT_EQ(entries[1].parentFileId, kDirId);
        EXPECT_TRUE(removed(entries[2])) << c.path;
        // Exactly one INFO line is written, with the number of ids asked for (2).
        EXPECT_EQ(stub::levels_and_messages(count.matching("ICloud123.delete_files")),
                  (std::vector<std::string>{"INFO ICloud123.delete_files | quantity_deleted:2"}));
    }
}

TEST_F(Cloud123Listing, AnEmptyDeletionMakesNoCallAndCountsNothing) {
    // An empty id list sends no request at all, yet the count line is still logged, with 0.
    run_task([&] { return receiver().delete_files(std::vector<long long>{}); });
    EXPECT_TRUE(cloud().requests().empty());
    EXPECT_EQ(stub::levels_and_messages(log.matching("ICloud123.delete_files")),
              (std::vector<std::string>{"INFO ICloud123.delete_files | quantity_deleted:0"}));
}

// Only the batches the platform took are reported as moved.
TEST_F(Cloud123Listing, ABatchThatStaysRateLimitedIsPassedOverAndStillCounted) {
    // 60 ids make batches of 50 and 10. The trash path is rate-limited for three replies, and all
    // three fall on the first batch.
    const std::vector<long long> ids = fill(60);
    cloud().rate_limit(FakeCloud123::kTrash, 3);
    std::vector<std::pair<std::vector<long long>, long long>> moved;
    // Collects (batch, target) for each batch the service reports as moved, so the test can see
    // which batches counted.
    const IBase::Moved record = [&moved](std::vector<long long> batch, long long to) -> Task<void> {
        moved.emplace_back(std::move(batch), to);
        co_return;
    };

    run_task([&] { return receiver().delete_files(ids, record); });

    const auto batches = sent_batches(FakeCloud123::kTrash);
    ASSERT_EQ(batches.size(), 4u);  // three rate-limited attempts, then the second batch
    EXPECT_EQ(batches[3], std::vector<long long>(ids.begin() + 50, ids.end()));
    // The first batch was passed over, so its first file is not trashed, while the last file, from
    // the second batch, is.
    EXPECT_FALSE(cloud().entries()[0].trashed);
    EXPECT_TRUE(cloud().entries()[59].trashed);
    // quantity_deleted still reports all 60 ids, including the 50 that were passed over.
    EXPECT_EQ(log.matching("quantity_deleted:60").size(), 1u);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].first, batches[3]);
    // A target of 0 marks a move to the trash.
    EXPECT_EQ(moved[0].second, 0);
}

// The platform refuses a whole batch when one of its ids already lies in the target folder: the
// batch goes again id by id, and the id already there counts as moved.
TEST_F(Cloud123Listing, ABatchRefusedAsAlreadyThereGoesAgainIdById) {
    const std::vector<long long> ids = fill(3);
    // `there` already lies in folder 77, and the batch puts it between two files that are still in
    // the upload folder.
    const long long there = cloud().add_file("there.png", "x", 77);
    const std::vector<long long> batch = {ids[0], there, ids[2]};
    std::vector<std::pair<std::vector<long long>, long long>> moved;
    const IBase::Moved record = [&moved](std::vector<long long> done, long long to) -> Task<void> {
        moved.emplace_back(std::move(done), to);
        co_return;
    };

    // A batch size of 50 sends all three ids together first; that call is refused, and the ids
    // then go one by one.
    run_task([&] { return ICloud123::move_file_to_custom_history_dir(batch, 77, 50, record); });

    // First the whole batch, then each id alone, in batch order.
    EXPECT_EQ(sent_batches(FakeCloud123::kMove),
              (std::vector<std::vector<long long>>{batch, {ids[0]}, {there}, {ids[2]}}));
    const std::vector<std::pair<std::vector<long long>, long long>> expected = {
        {{ids[0]}, 77}, {{there}, 77}, {{ids[2]}, 77}};
    // Each single id is reported on its own with target 77, `there` included although this call
    // did not move it.
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(cloud().entry(ids[0]).parentFileId, 77);
    // ids[1] was never in the batch, so it stays in the upload folder.
    EXPECT_EQ(cloud().entry(ids[1]).parentFileId, kDirId);
    EXPECT_EQ(cloud().entry(ids[2]).parentFileId, 77);
    // A refused batch is not sent to the trash instead.
    EXPECT_TRUE(cloud().requests_to(FakeCloud123::kTrash).empty());
}

// 100 ids a call; the ids whose folder is gone stay in the trash and are told apart.
TEST_F(Cloud123Listing, RecoveryPutsTrashedFilesBackAndNamesThoseWhoseFolderIsGone) {
    std::vector<long long> ids = fill(120);
    // The orphan lives in folder 555, which is removed once everything is trashed, so it has no
    // folder to go back to.
    const long long orphan = cloud().add_file("orphan.png", "o", 555);
    ids.push_back(orphan);
    // A batch size of 200 trashes all 121 ids in one call.
    run_task([&] { return ICloud123::move_file_to_trash(ids, 200); });
    cloud().remove_folder(555);
    std::vector<long long> back;
    std::vector<long long> abnormal;
    // For each call, `came` holds the ids put back and `stayed` the ids left in the trash, so
    // together they cover that batch.
    const ICloud123::Recovered record = [&](std::vector<long long> came,
                                            std::vector<long long> stayed) -> Task<void> {
        back.insert(back.end(), came.begin(), came.end());
        abnormal.insert(abnormal.end(), stayed.begin(), stayed.end());
        co_return;
    };

    run_task([&] { return ICloud123::recover_files(ids, record); });

    std::vector<std::vector<long long>> calls;
    for (const auto& request : cloud().requests_to(FakeCloud123::kRecover)) {
        // The recover body uses the key fileIDs, spelled differently from the FileIds of the trash
        // and move calls.
        calls.push_back(Json::parse(request.body).at("fileIDs").get<std::vector<long long>>());
    }
    // Recovery goes 100 ids to a call: 121 ids become 100 and 21.
    EXPECT_EQ(calls, (std::vector<std::vector<long long>>{{ids.begin(), ids.begin() + 100},
                                                          {ids.begin() + 100, ids.end()}}));
    // Every id except the orphan comes back, in the order given.
    EXPECT_EQ(back, std::vector<long long>(ids.begin(), ids.end() - 1));
    EXPECT_EQ(abnormal, std::vector<long long>{orphan});
    EXPECT_FALSE(cloud().entry(ids[0]).trashed);
    EXPECT_TRUE(cloud().entry(orphan).trashed);
}

TEST_F(Cloud123Listing, ARefusedBatchRaisesWithTheEarlierBatchesDone) {
    const std::vector<long long> ids = fill(120);
    // One success is scripted and a refusal with code 5 is set up on the trash path, so the first
    // batch is taken and the second is refused.
    cloud().script(FakeCloud123::kTrash, stub::json_response(stub::cloud_reply(0, "ok", nullptr)));
    cloud().refuse(FakeCloud123::kTrash, 5, "no");

    EXPECT_THROW(run_task([&] { return receiver().delete_files(ids); }), Cloud123Error);

    // The first two batches are sent and the third is never sent.
    EXPECT_EQ(sent_batches(FakeCloud123::kTrash).size(), 2u);  // the third batch is not sent
    // A delete that throws writes no count line.
    EXPECT_TRUE(log.matching("ICloud123.delete_files").empty());
}

}  // namespace
