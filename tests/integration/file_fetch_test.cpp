// Picture bytes: the kind of a link, fetching from the web, the local disk and the workspace,
// saving, and digests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "config/siyuan.h"
#include "support/fake_web.h"
#include "support/log_watch.h"
#include "support/picture_bytes.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/async.h"
#include "tools/file.h"

namespace {

using stub::FakeWeb;
using testing::ElementsAre;
using testing::EndsWith;

// Expected MD5 hex digest for the three bytes "abc"; the digest table below uses it as the answer
// for that case.
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string kPicture = stub::png("abc");

// Runs one fetch to completion through run_to_end and returns its optional. The tests below expect
// exceptions raised by the fetch to come out of this call, and an empty optional to mean nothing
// was fetched.
std::optional<FileData> fetch(const std::string& path, ResourceType typ) {
    std::optional<FileData> data;
    run_to_end([&]() -> Task<void> { data = co_await get_file_info_by_type(path, typ); });
    return data;
}

// Points the workspace's data folder at a folder of the test's own for as long as it lives.
class DataFolder {
  public:
    // The previous data_dir is read before it is overwritten, so the destructor can put it back
    // when the test ends, even after a failed assertion.
    DataFolder() : saved_(SiyuanConfig::instance().data_dir) {
        SiyuanConfig::instance().data_dir = folder_.path();
    }
    ~DataFolder() { SiyuanConfig::instance().data_dir = saved_; }
    const stub::TempDir& folder() const { return folder_; }

  private:
    stub::TempDir folder_;
    std::string saved_;
};

TEST(FileDigest, Md5AndLength) {
    // Covers empty input, short text and bytes holding NUL and 0xff. The last string is built with
    // an explicit length of 3 because a plain literal would stop at its first NUL and give an
    // empty string, so the size check would not see the NULs.
    struct Case {
        std::string file;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", kAbcMd5},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string("\0\xff\0", 3), "b2b237a1bbd9c57b93b952c24e7936a8"},
    };
    for (const auto& c : cases) {
        const FileInfo info = get_file_info(c.file);
        EXPECT_EQ(info.md5, c.md5);
        EXPECT_EQ(info.size, static_cast<long long>(c.file.size()));
    }
}

// A 200 with bytes gives data, and a redirect is followed to the same picture. A 200 with an empty
// body gives nothing and logs nothing. Only the 404 adds an error line naming the URL, status and
// reason.
TEST(FileFetch, WebPicturesAreFetchedWhenAnsweredWith200) {
    FakeWeb web;
    web.put("/abc.png", {.body = kPicture});
    web.put("/empty.png", {.body = ""});
    struct Case {
        std::string path;
        bool fetched;
        std::vector<std::string> error_lines;  // new lines of the logger "api_base"
    } cases[] = {
        {"/abc.png", true, {}},
        {std::string(FakeWeb::kRedirectPrefix) + "abc.png", true, {}},
        {"/empty.png", false, {}},
        {"/missing.png",
         false,
         {"[ERROR] api_base - async_get_file_data | url:" + web.url("/missing.png") +
          " code:404 reason:Not Found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Watching starts anew for each case, so new_lines holds only what this case's fetch
        // logged.
        const stub::LogWatch watch(stub::logger_file("api_base"));
        const auto data = fetch(web.url(c.path), ResourceType::WEB);
        ASSERT_EQ(data.has_value(), c.fetched);
        if (data) {
            EXPECT_EQ(data->file, kPicture);
            EXPECT_EQ(data->md5, get_file_info(kPicture).md5);
            EXPECT_EQ(data->size, 11);
        }
        const auto lines = watch.new_lines();
        ASSERT_EQ(lines.size(), c.error_lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Lines are matched on their end because each logged line carries a prefix before the
            // level tag.
            EXPECT_THAT(lines[i], EndsWith(c.error_lines[i]));
        }
    }
}

// A body cut off after the reply started raises runtime_error instead of giving an empty result,
// unlike an empty or missing picture.
TEST(FileFetch, WebBodyBrokenOffRaises) {
    FakeWeb web;
    EXPECT_THROW(fetch(web.url(FakeWeb::kBrokenBody), ResourceType::WEB), std::runtime_error);
}

// LOCAL reads the path as given. An existing empty file gives no data, while a missing one raises
// system_error.
TEST(FileFetch, LocalFilesAreReadWholeAndMissingOnesRaise) {
    const DataFolder data_folder;
    const auto& dir = data_folder.folder();
    stub::write_text(dir / "abc.png", kPicture);
    stub::write_text(dir / "empty.png", "");
    const auto data = fetch(dir / "abc.png", ResourceType::LOCAL);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->file, kPicture);
    EXPECT_EQ(data->md5, get_file_info(kPicture).md5);
    EXPECT_FALSE(fetch(dir / "empty.png", ResourceType::LOCAL));
    EXPECT_THROW(fetch(dir / "missing.png", ResourceType::LOCAL), std::system_error);
}

// SIYUAN links are joined onto data_dir exactly as written, so "%20" stays in the file name and is
// not turned into a space. LOCAL and WEB paths come back unchanged.
TEST(FileFetch, WorkspaceLinksAreReadFromTheDataFolderAsWritten) {
    const DataFolder data_folder;
    const auto& folder = data_folder.folder();
    stub::write_text(folder / "assets/my%20cat.png", kPicture);
    EXPECT_EQ(get_file_path_by_type("assets/my%20cat.png", ResourceType::SIYUAN),
              folder / "assets/my%20cat.png");
    EXPECT_EQ(get_file_path_by_type("assets/a.png", ResourceType::LOCAL), "assets/a.png");
    EXPECT_EQ(get_file_path_by_type("http://h/a.png", ResourceType::WEB), "http://h/a.png");

    const auto data = fetch("assets/my%20cat.png", ResourceType::SIYUAN);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->file, kPicture);
    EXPECT_THROW(fetch("assets/my_cat.png", ResourceType::SIYUAN), std::system_error);
}

TEST(FileKind, DecidedByPrefixOrExistingPath) {
    stub::TempDir dir;
    stub::write_text(dir / "a.png", "abc");
    const std::string relative = "kind-test-relative.png";
    // The relative case needs a real file in the current directory, since only an existing path
    // counts as LOCAL.
    stub::write_text((std::filesystem::current_path() / relative).string(), "abc");
    struct Case {
        std::string path;
        std::optional<ResourceType> kind;
    } cases[] = {
        {"http://h/a.png", ResourceType::WEB},
        {"https://h/a.png", ResourceType::WEB},
        {"assets/none.png", ResourceType::SIYUAN},
        {"assetsnone.png", ResourceType::SIYUAN},
        {dir / "a.png", ResourceType::LOCAL},
        {dir.path(), ResourceType::LOCAL},
        {relative, ResourceType::LOCAL},
        {"Assets/none.png", std::nullopt},
        {" x.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = "段落 ![a](" + c.path + ")";
        const stub::LogWatch watch(stub::logger_file("file_tools"));
        EXPECT_EQ(get_file_typ(c.path, text), c.kind);
        if (c.kind) {
            EXPECT_THAT(watch.new_lines(), testing::IsEmpty());
        } else {
            // The error line ends with the path, a space and the whole paragraph text the link was
            // found in.
            EXPECT_THAT(watch.new_lines(),
                        ElementsAre(EndsWith(
                            "[ERROR] file_tools - get_file_typ | 不支持的图片类型 | path:" +
                            c.path + " " + text)));
        }
    }
}

// Writes go from 14 bytes to 7 to none, so each must drop what the previous one left. The returned
// count equals the bytes given, NULs included.
TEST(FileSave, WritesAllBytesAndReplacesOldContent) {
    stub::TempDir dir;
    const std::string path = dir / "out.png";
    const std::string binary("\x89PNG\0\r\n", 7);
    for (const std::string& data : {binary + binary, binary, std::string()}) {
        std::size_t written = 0;
        run_to_end(
            [&]() -> Task<void> { written = co_await async_save_data_to_local_file(path, data); });
        EXPECT_EQ(written, data.size());
        EXPECT_TRUE(stub::read_text(path) == data);
    }
    // A path whose parent folder does not exist makes the save raise system_error.
    EXPECT_THROW(run_to_end([&]() -> Task<void> {
                     co_await async_save_data_to_local_file(dir / "no/such/folder.png", binary);
                 }),
                 std::system_error);
}

}  // namespace
