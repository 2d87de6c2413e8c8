/*
 * Starts the service with a very small log size limit taken from BRIMWELL_LOG_MAX_BYTES, then has
 * it refuse thirty configurations so that router.log overflows again and again. The first test
 * reads the files from oldest to newest and checks that each one stays within the limit, that
 * exactly three older files are kept, and that the kept lines run in order with no gap. It also
 * checks that a log that never filled, api_base.log, is never rotated. The second test checks that
 * a limit that is not a number stops the start with exit status 1 and a single line on stderr.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/service_env.h"

namespace {

// Small enough that thirty refusal lines fill the live file and all three older ones, which
// router.3.log being present requires.
constexpr std::size_t kLimit = 600;

// Each refused configuration writes one ERROR line to router.log, naming its data directory.
TEST(LogRotation, FullFilesMoveUpAndThreeOlderOnesAreKept) {
    stub::ServiceEnv env({.env = {"BRIMWELL_LOG_MAX_BYTES=" + std::to_string(kLimit)}});
    ASSERT_EQ(env.configure("tok").json["data"]["result"], true);
    const int refusals = 30;
    for (int i = 0; i < refusals; ++i) {
        const Json body = {
            {"siyuan", {{"token", "other"}, {"data_dir", "/elsewhere/" + std::to_string(i)}}}};
        ASSERT_EQ(env.post("/config", body).json["data"]["result"], false);
    }
    const std::string dir = env.service->log_dir();
    const std::regex layout(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[ERROR\] router - ConfigManager\.load_config \| 重复的token \| path1:/elsewhere/(\d+) path2:.*)");
    // Filled from the regex's capture group, so each entry is the i of the refused body that wrote
    // that line.
    std::vector<int> kept;  // the data directory numbers, oldest file first
    for (const char* name : {"router.3.log", "router.2.log", "router.1.log", "router.log"}) {
        ASSERT_TRUE(stub::file_exists(dir + "/" + name)) << name;
        const std::string text = stub::read_text(dir + "/" + name);
        EXPECT_LE(text.size(), kLimit) << name;
        EXPECT_FALSE(text.empty()) << name;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, layout)) << name << ": " << line;
            kept.push_back(std::stoi(m[1]));
        }
    }
    EXPECT_FALSE(stub::file_exists(dir + "/router.4.log"));
    ASSERT_FALSE(kept.empty());
    // The newest refusal has to be the last line of router.log, because the files are read oldest
    // first.
    EXPECT_EQ(kept.back(), refusals - 1);
    // The oldest lines fall away, so the kept numbers may start above 0, but from there they must
    // count up by one through every file.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], kept[i - 1] + 1) << "a line was lost or reordered in rotation";
    }
    EXPECT_FALSE(stub::file_exists(dir + "/api_base.1.log"));
}

TEST(LogRotation, AnUnreadableLimitEndsTheStart) {
    stub::TempDir home;
    stub::ServiceProcess service({.home = home.path(),
                                  .wait_until_listening = false,
                                  .env = {"BRIMWELL_LOG_MAX_BYTES=ten"}});
    // wait_until_listening is false because the process exits before it listens, and wait_exit
    // returns its exit status.
    EXPECT_EQ(service.wait_exit(), 1);
    EXPECT_EQ(service.stderr_text(),
              "BRIMWELL_LOG_MAX_BYTES is not a positive number of bytes: ten\n");
}

}  // namespace
