/*
 * Checks the two spdlog line layouts and the routing of a named logger. Both console and file
 * lines carry a timestamp and the level name, with warn shown as WARNING and err as ERROR. The
 * console adds milliseconds and omits the logger name, while the file adds the name and omits
 * milliseconds. Debug lines reach only the file.
 */
#include <gtest/gtest.h>

#include <regex>

#include "log.h"
#include "support/log_watch.h"

namespace {

// Formats a fixed message from logger "router" at the given level and returns the raw text,
// newline included.
std::string render(spdlog::formatter& formatter, spdlog::level::level_enum level) {
    spdlog::details::log_msg msg("router", level, "ISiyuan.receive | 图片已成功保存 | a:1");
    spdlog::memory_buf_t out;
    formatter.format(msg, out);
    return std::string(out.data(), out.size());
}

TEST(LogLayout, ConsoleAndFileLines) {
    struct Case {
        spdlog::level::level_enum level;
        const char* name;
    } cases[] = {{spdlog::level::debug, "DEBUG"},
                 {spdlog::level::info, "INFO"},
                 {spdlog::level::warn, "WARNING"},
                 {spdlog::level::err, "ERROR"}};
    const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    const std::string message = " - ISiyuan.receive \\| 图片已成功保存 \\| a:1\n";
    for (const auto& c : cases) {
        const std::string level = std::string("\\[") + c.name + "\\]";
        // Console form: "[YYYY-MM-DD hh:mm:ss,mmm][LEVEL] - message".
        EXPECT_TRUE(std::regex_match(render(*console_formatter(), c.level),
                                     std::regex(stamp + R"(,\d{3}\])" + level + message)))
            << render(*console_formatter(), c.level);
        // File form: "[YYYY-MM-DD hh:mm:ss][LEVEL] router - message", with no milliseconds.
        EXPECT_TRUE(std::regex_match(render(*file_formatter(), c.level),
                                     std::regex(stamp + "\\]" + level + " router" + message)))
            << render(*file_formatter(), c.level);
    }
}

TEST(LogLayout, DebugGoesToTheFileOnlyAndEachLineOnce) {
    Logger logger = get_logger("layout_probe");
    // A second get_logger call with the same name must return the same Logger.
    EXPECT_EQ(get_logger("layout_probe"), logger);
    stub::LogWatch file(stub::logger_file("layout_probe"));
    testing::internal::CaptureStderr();
    logger->debug("only in the file");
    logger->info("in both");
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(console.find("only in the file"), std::string::npos);
    EXPECT_NE(console.find("[INFO] - in both"), std::string::npos);
    const auto lines = file.new_lines();
    // Exactly two new file lines means each message was written once, in call order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[DEBUG] layout_probe - only in the file"), std::string::npos);
    EXPECT_NE(lines[1].find("[INFO] layout_probe - in both"), std::string::npos);
}

}  // namespace
