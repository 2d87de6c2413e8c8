// The registry behind GET /progress: what an entry shows, how many are answered, and the local
// time with its offset.
#include <gtest/gtest.h>

#include "action/progress.h"
#include "support/time_zone.h"

namespace {

TEST(Progress, AnEntryShowsItsCountsAndEndsOnce) {
    // Counts accumulate on the entry, and operations lists entries newest first, so index 0 is
    // this one.
    const Progress progress = Progress::begin("/siyuan/database", "uploadDatabaseResource", "db");
    progress.found(5);
    progress.sent(300);
    progress.done(2);
    progress.skipped();
    progress.failed(2);
    Json entry = Progress::operations()[0];
    EXPECT_EQ(entry["state"], "running");
    EXPECT_TRUE(entry["finished"].is_null());
    // Ending happens only once: after fail, finish keeps the failed state and its error. The id
    // and both times vary from run to run, so they are removed before comparing.
    progress.fail("the kernel refused the record of db");
    progress.finish();  // already ended: the failure stays
    entry = Progress::operations()[0];
    entry.erase("id");
    entry.erase("started");
    entry.erase("finished");
    EXPECT_EQ(entry, Json::parse(R"({"route": "/siyuan/database",
        "method": "uploadDatabaseResource", "target": "db", "state": "failed", "total": 5,
        "done": 2, "skipped": 1, "failed": 2, "bytes": 300,
        "error": "the kernel refused the record of db"})"));
}

TEST(Progress, TheNewestFiftyAreAnsweredAndAnUntrackedCallerIsHarmless) {
    // A default Progress belongs to no registered entry; its calls need only run without failing.
    const Progress untracked;
    untracked.found(3);
    untracked.fail("nobody sees this");
    std::vector<long long> ids;
    // Sixty entries is ten more than most_answered, so the oldest ten drop out of the answer. The
    // rest come newest first, which matches the recorded ids read in reverse.
    for (int i = 0; i < 60; ++i) {
        const Progress progress = Progress::begin("/remote/repeat", "check", std::to_string(i));
        progress.finish();
        ids.push_back(Progress::operations()[0]["id"]);
    }
    const Json answered = Progress::operations();
    ASSERT_EQ(answered.size(), Progress::most_answered);
    for (std::size_t i = 0; i < answered.size(); ++i) {
        EXPECT_EQ(answered[i]["id"], ids[ids.size() - 1 - i]);
        EXPECT_EQ(answered[i]["state"], "done");
    }
}

TEST(Progress, TimesAreLocalWithTheirOffset) {
    struct Case {
        const char* tz;
        const char* offset;
    };
    // POSIX TZ strings count hours west of UTC as positive, so EST+5 shows -05:00 and IST-5:30
    // shows +05:30.
    for (const Case& c : {Case{"UTC0", "+00:00"}, Case{"EST+5", "-05:00"},
                          Case{"IST-5:30", "+05:30"}, Case{"NST+3:30", "-03:30"}}) {
        stub::ScopedTimeZone zone(c.tz);
        const Progress progress = Progress::begin("/local/lack", "check", "1");
        progress.finish();
        const Json entry = Progress::operations()[0];
        for (const char* member : {"started", "finished"}) {
            const std::string text = entry[member];
            // A timestamp has 25 characters: 19 for the date and time to the second, then a
            // six-character offset starting at index 19.
            ASSERT_EQ(text.size(), 25u) << text;
            EXPECT_EQ(text.substr(19), c.offset) << c.tz << " " << text;
        }
    }
}

}  // namespace
