// Files read block by block and sized buffers: the same bytes and digests as a whole read, for
// every kind of picture source, without keeping the bytes where only the digest is asked for.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/siyuan.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/file.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Bytes that differ from block to block, so that a block read twice or skipped shows.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    }
    return out;
}

TEST(FileBlocks, SizedAndStreamedReadsGiveTheWholeContent) {
    stub::TempDir dir;
    // Around the streaming block of 1 MiB, and empty.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 5}) {
        SCOPED_TRACE(size);
        const std::string content = pattern(size);
        const std::string path = dir / ("f" + std::to_string(size));
        stub::write_text(path, content);
        EXPECT_TRUE(read_file(path) == content);
        const FileInfo streamed = read_file_info(path);
        const FileInfo whole = get_file_info(content);
        EXPECT_EQ(streamed.md5, whole.md5);
        EXPECT_EQ(streamed.size, whole.size);
    }
}

TEST(FileBlocks, FilesThatReportNoSizeAreReadToTheirEnd) {
    // Files under /proc report the size 0 and still have content.
    const std::string status = read_file("/proc/self/status");
    EXPECT_NE(status.find("Name:"), std::string::npos);
    EXPECT_GT(read_file_info("/proc/self/status").size, 0);
}

TEST(FileBlocks, MissingFilesRaise) {
    stub::TempDir dir;
    EXPECT_THROW(read_file(dir / "missing"), std::system_error);
    EXPECT_THROW(read_file_info(dir / "missing"), std::system_error);
    EXPECT_THROW(
        run_to_end([&]() -> Task<void> { co_await async_read_file_info(dir / "missing"); }),
        std::system_error);
}

// Points the workspace's data folder at a folder of the test's own for as long as it lives.
struct DataFolder {
    DataFolder() { SiyuanConfig::instance().data_dir = dir.path(); }
    ~DataFolder() { SiyuanConfig::instance().data_dir = saved; }
    stub::TempDir dir;
    std::string saved = SiyuanConfig::instance().data_dir;
};

TEST(FileDigestOnly, SameDigestAsAFetchOfTheBytes) {
    stub::FakeWeb web;
    const DataFolder data;
    const stub::TempDir& dir = data.dir;
    const std::string big = stub::png(pattern(2 * kMiB + 3));
    web.put("/big.png", {.body = big});
    web.put("/empty.png", {.body = ""});
    stub::write_text(dir / "assets/big.png", big);
    stub::write_text(dir / "empty.png", "");
    struct Case {
        std::string link;
        ResourceType typ;
        bool found;
    } cases[] = {
        {web.url("/big.png"), ResourceType::WEB, true},
        {web.url("/empty.png"), ResourceType::WEB, false},
        {web.url("/missing.png"), ResourceType::WEB, false},
        {"assets/big.png", ResourceType::SIYUAN, true},
        {dir / "assets/big.png", ResourceType::LOCAL, true},
        {dir / "empty.png", ResourceType::LOCAL, false},
    };
    const FileInfo expected = get_file_info(big);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::optional<FileInfo> digest;
        std::optional<FileData> fetched;
        run_to_end([&]() -> Task<void> {
            digest = co_await get_file_digest_by_type(c.link, c.typ);
            fetched = co_await get_file_info_by_type(c.link, c.typ);
        });
        ASSERT_EQ(digest.has_value(), c.found);
        ASSERT_EQ(fetched.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(digest->md5, expected.md5);
            EXPECT_EQ(digest->size, expected.size);
            EXPECT_EQ(fetched->md5, expected.md5);
            EXPECT_TRUE(fetched->file == big);
        }
    }
    EXPECT_THROW(run_to_end([&]() -> Task<void> {
                     co_await get_file_digest_by_type("assets/missing.png", ResourceType::SIYUAN);
                 }),
                 std::system_error);
    EXPECT_THROW(run_to_end([&]() -> Task<void> {
                     co_await get_file_digest_by_type(web.url(stub::FakeWeb::kBrokenBody),
                                                      ResourceType::WEB);
                 }),
                 std::runtime_error);
}

}  // namespace
