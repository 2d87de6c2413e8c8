// Splitting links into folder, file name and picture extension, and cutting bytes into slices.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/file.h"

namespace {

// One link with the folder, name and extension expected from splitting it; an empty extension
// means the suffix stayed inside the name.
struct SplitCase {
    std::string path;
    std::string dir;
    std::string name;
    std::string extension;
};

// The matching ignores case (".JPG", ".Png") but stops at the set of picture suffixes, so
// "photo.jpeg" keeps ".jpeg" in its name. A trailing slash makes the last folder the name
// ("…/pics/" gives name "pics"). Drive and "\\server\share" roots leave an empty folder, and
// "//server" gives folder "/".
TEST(FileName, SplitsFolderNameAndExtension) {
    const SplitCase cases[] = {
        {"assets/photo.JPG", "assets", "photo", ".JPG"},
        {"assets/photo.jpeg", "assets", "photo.jpeg", ""},
        {".png", "", ".png", ""},
        {"a/..png", "a", ".", ".png"},
        {"a/archive.tar.Png", "a", "archive.tar", ".Png"},
        {"https://img.example/a/x.png?w=1", "https://img.example/a", "x.png?w=1", ""},
        {"https://img.example/pics/", "https://img.example/pics", "pics", ""},
        {"assets/./", "assets/.", "assets", ""},
        {"a/b\\c.tif", "a", "c", ".tif"},
        {"C:\\pics\\a.png", "", "a", ".png"},
        {"C:a.png", "", "a", ".png"},
        {"é:x.webp", "", "x", ".webp"},
        {"C:", "", "", ""},
        {"\\\\server\\share\\dir\\b.webp", "", "b", ".webp"},
        {"\\\\server\\share", "", "", ""},
        {"//server/share/c.gif", "//server/share", "c", ".gif"},
        {"//server", "/", "server", ""},
        {"旅行/海边.png", "旅行", "海边", ".png"},
        {"", "", "", ""},
    };
    // SCOPED_TRACE labels each failure with its path, since every case runs inside this one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileNameParts parts = get_file_name_and_extension(c.path);
        EXPECT_EQ(parts.dir, c.dir);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
    }
}

TEST(FileName, OnlyTheCommonPictureSuffixesAreExtensions) {
    const std::vector<std::string> members = {
        "ai",  "apng", "avif", "bmp", "cdr", "dxf", "eps", "exif", "fpx", "gif",  "jpg",
        "pcd", "pcx",  "png",  "psd", "raw", "svg", "tga", "tif",  "ufo", "webp", "wmf"};
    // The set must match exactly, so adding or removing a suffix in the library breaks this line
    // until the list above is updated.
    EXPECT_EQ(common_extension(), std::set<std::string>(members.begin(), members.end()));
    for (const auto& suffix : members) {
        EXPECT_EQ(get_file_name_and_extension("f." + suffix).extension, "." + suffix);
    }
    // Near misses such as "jpeg" and "tiff" are not extensions, and "f." with nothing after the
    // dot gives an empty extension.
    for (const char* other : {"jpeg", "tiff", "ico", "heic", "txt", ""}) {
        EXPECT_EQ(get_file_name_and_extension(std::string("f.") + other).extension, "") << other;
    }
}

TEST(FileSlices, CutsIntoSlicesOfTheGivenSize) {
    // The length is passed explicitly, so the embedded zero bytes stay in the string instead of
    // ending it at "ab".
    const std::string binary("ab\0cd\0ef", 8);
    struct Case {
        std::string file;
        std::size_t size;
        std::vector<std::string> slices;
    } cases[] = {
        {binary, 4, {std::string("ab\0c", 4), std::string("d\0ef", 4)}},
        {binary + "g", 4, {std::string("ab\0c", 4), std::string("d\0ef", 4), "g"}},
        {binary, 100, {binary}},
        {"", 4, {}},
    };
    for (const auto& c : cases) {
        // For example, 9 bytes cut by 4 give slices of 4, 4 and 1 bytes. A size larger than the
        // file gives one slice, and an empty file gives none.
        const std::vector<std::string_view> views = split_file_context(c.file, c.size);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.slices) << c.file.size();
        for (const std::string_view view : views) {
            // Views into the file itself, not copies.
            EXPECT_TRUE(view.data() >= c.file.data() &&
                        view.data() + view.size() <= c.file.data() + c.file.size());
        }
    }
    // A slice size of zero is refused with std::invalid_argument.
    EXPECT_THROW(split_file_context(binary, 0), std::invalid_argument);
}

}  // namespace
