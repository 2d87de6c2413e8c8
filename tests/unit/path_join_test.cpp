/*
 * Checks posix_join and the log folder path. Joining skips an empty first part, restarts at a
 * later absolute part and adds a slash for a trailing empty part. It never normalizes dots or
 * doubled slashes, and it treats backslashes as ordinary characters.
 */
#include <gtest/gtest.h>

#include "setting.h"
#include "tools/string.h"

namespace {

TEST(PathJoin, JoinsThePosixWay) {
    struct Case {
        std::initializer_list<std::string_view> parts;
        const char* joined;
    } cases[] = {
        {{"/data", "assets"}, "/data/assets"},
        {{"/data/", "assets"}, "/data/assets"},
        {{"", "assets"}, "assets"},
        {{"", "plugins", "plugin-brimwell", "config"}, "plugins/plugin-brimwell/config"},
        {{"/data", "/abs", "x"}, "/abs/x"},
        {{"C:\\ws\\data", "assets"}, "C:\\ws\\data/assets"},
        {{"/data//", "./a", "../b"}, "/data//./a/../b"},
        {{"/data", ""}, "/data/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix_join(c.parts), c.joined);
    }
}

TEST(LogPath, HomeDirectoryAndLogFolder) {
    struct Case {
        const char* home;
        const char* log_dir;
    } cases[] = {
        {"/home/u", "/home/u/.config/siyuan/log"},
        {"/home/u/", "/home/u/.config/siyuan/log"},
        {"/home/u///", "/home/u/.config/siyuan/log"},
        {"/", "/.config/siyuan/log"},
        {"", "/.config/siyuan/log"},
        {"//", "/.config/siyuan/log"},
    };
    for (const auto& c : cases) {
        // Trailing slashes of the home are trimmed, and an empty home or one made only of slashes
        // becomes the root. A null home still gives a non-empty folder.
        EXPECT_EQ(setting::log_dir_for(setting::home_dir(c.home)), c.log_dir) << c.home;
    }
    EXPECT_FALSE(setting::home_dir(nullptr).empty());
}

}  // namespace
