// The journal of clean-ups: one line a batch, the lines of one clean-up undone together, lines cut
// short by a crash kept as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "action/remote_journal.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"

namespace {

// Exercises the deletion journal, a file of JSON lines under the record folder that SetUp points
// at a temporary folder. Each append builds one line through DeletionJournal::line for a set of
// file ids and writes it through run_task. A time of 0 sends the files to the trash; any other
// value names a history folder. read parses the file back and exposes last_deletion, the indices
// of the lines sharing the newest clean-up. mark flags files as undone or abnormal; once every
// file of a line is flagged, the line itself is marked undone, and write saves the result. A
// separate test checks the UTC text journal_time produces.
class DeletionJournalTest : public stub::Cloud123Test {
  protected:
    void SetUp() override {
        Cloud123Test::SetUp();
        SiyuanConfig::instance().record_path = record_dir.path();
    }

    static Json entry(long long id) {
        return {{"fileId", id},
                {"filename", std::to_string(id) + ".png"},
                {"etag", "E"},
                {"type", 0},
                {"trashed", 0}};
    }

    static void append(const std::string& time, long long to, const std::vector<long long>& ids) {
        std::vector<Json> entries;
        for (const long long id : ids) {
            entries.push_back(entry(id));
        }
        const Json line = DeletionJournal::line(time, "/remote/redundancy", EndPoint::CLOUD_123,
                                                kDirId, to, entries);
        run_task([&] { return DeletionJournal::append(line); });
    }

    static DeletionJournal read() {
        return run_task([] { return DeletionJournal::read(); });
    }

    stub::TempDir record_dir;
};

TEST_F(DeletionJournalTest, TheLinesOfTheLastCleanUpAreUndoneTogether) {
    append("T1", 0, {1});
    append("T2", 77, {2, 3});
    // A crash cut this line short; the next line still starts a line of its own.
    stub::write_text(DeletionJournal::path(),
                     stub::read_text(DeletionJournal::path()) + R"({"time": "T2", "fil)");
    append("T2", 77, {4});

    DeletionJournal journal = read();
    EXPECT_EQ(journal.last_deletion(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(journal.at(3)["files"][0]["to"], 77);
    EXPECT_EQ(journal.at(0)["files"][0]["to"], "trash");
    EXPECT_EQ(journal.at(1)["files"][1]["entry"], entry(3));

    journal.mark(1, {2}, DeletionJournal::undone, "U1");
    EXPECT_FALSE(journal.at(1).contains("undone"));  // file 3 is still away
    journal.mark(1, {3}, DeletionJournal::abnormal, "U1");
    journal.mark(3, {4}, DeletionJournal::undone, "U1");
    EXPECT_EQ(journal.at(1)["undone"], "U1");
    EXPECT_EQ(journal.at(1)["files"][1]["abnormal"], "U1");
    run_task([&] { return journal.write(); });

    const DeletionJournal again = read();
    // Both T2 lines are now undone, so after a write and a fresh read the last open clean-up is
    // the T1 line at index 0.
    EXPECT_EQ(again.last_deletion(), (std::vector<std::size_t>{0}));
    const std::string text = stub::read_text(DeletionJournal::path());
    // The cut-short text survives the rewrite byte for byte, on a line of its own, ended by a
    // newline.
    EXPECT_NE(text.find("\n{\"time\": \"T2\", \"fil\n"), std::string::npos) << text;
    // Four lines in all, the broken one included, each ending in a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(DeletionJournalTest, NoJournalOrOnlyEmptyCleanUpsLeaveNothingToUndo) {
    EXPECT_TRUE(read().last_deletion().empty());
    // An append with no ids still writes a line, but an empty clean-up offers nothing to undo.
    append("T1", 0, {});
    EXPECT_TRUE(read().last_deletion().empty());
}

TEST(JournalTime, IsUtcWithMicroseconds) {
    // The time carries a nonzero microsecond part, so the check covers all six fraction digits and
    // the trailing Z.
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1'785'000'000'123'456LL));
    EXPECT_EQ(journal_time(time), "2026-07-25T17:20:00.123456Z");
}

}  // namespace
