// The cloud drive receiver: sliced upload with part verification, completion polls, reuse,
// links, and database cells.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/cloud123.h"
#include "interface/registry.h"
#include "interface/remote_cloud123.h"
#include "support/log_watch.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"
#include "tools/async.h"
#include "tools/file.h"

namespace {

using stub::FakeCloud123;

template <class T>
T run_task(std::function<Task<T>()> make) {
    std::optional<T> result;
    run_to_end([&]() -> Task<void> { result = co_await make(); });
    return std::move(*result);
}

std::optional<std::string> upload(const std::string& file, const std::string& filename) {
    return run_task<std::optional<std::string>>(
        [&] { return ICloud123::_receive(file, filename, LogLevel::info); });
}

// `size` bytes that differ from slice to slice.
std::string bytes(std::size_t size, char seed = 'a') {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += static_cast<char>(seed + i % 23);
    }
    return out;
}

class Cloud123Upload : public stub::Cloud123Test {
  protected:
    std::string link(const std::string& filename) const {
        return cloud().public_url() + "/" + filename;
    }
    std::size_t calls(const char* path) const { return cloud().requests_to(path).size(); }
    std::size_t slice_puts() const {
        std::size_t puts = 0;
        for (const auto& request : cloud().requests()) {
            puts += request.method == "PUT";
        }
        return puts;
    }

    stub::LogWatch log{stub::logger_file("interface_remote")};
};

TEST_F(Cloud123Upload, SlicesAreSentInOrderVerifiedAndCompleted) {
    const long long slice = FakeCloud123::kDefaultSliceSize;
    for (const std::size_t size : {std::size_t(2 * slice + 1), std::size_t(2 * slice)}) {
        cloud().reset();
        const std::string file = bytes(size);
        const std::string name = "pic-" + std::to_string(size) + ".png";
        EXPECT_EQ(upload(file, name), link(name));
        EXPECT_EQ(cloud().content_of(name), file);

        const std::size_t slices = (size + slice - 1) / slice;
        const std::string preupload_id =
            Json::parse(cloud().requests_to(FakeCloud123::kSliceUrl).front().body)["preuploadID"];
        std::vector<std::string> sent;
        for (const auto& request : cloud().requests()) {
            if (request.method == "PUT") {
                EXPECT_EQ(request.target,
                          "/slices/" + preupload_id + "/" + std::to_string(sent.size() + 1));
                EXPECT_FALSE(request.has_header("authorization"));
                sent.push_back(request.body);
            }
        }
        ASSERT_EQ(sent.size(), slices);
        EXPECT_EQ(sent.back().size(), size - (slices - 1) * slice);
        EXPECT_EQ(calls(FakeCloud123::kParts), 1u);
        EXPECT_EQ(calls(FakeCloud123::kComplete), 1u);
        EXPECT_EQ(calls(FakeCloud123::kAsyncResult), 0u);
    }
    const auto verified = log.matching(
        "[INFO] interface_remote - ICloud123._MultiUploadFilePart "
        "| 校验成功 | md5:");
    ASSERT_EQ(verified.size(), 5u);
    const std::string last_slice = bytes(2 * slice).substr(slice);
    EXPECT_NE(verified.back().find("| 校验成功 | md5:" + get_file_info(last_slice).md5 +
                                   " file_size:16 etag:" + get_file_info(last_slice).md5 +
                                   " size:16 part:2"),
              std::string::npos);
}

TEST_F(Cloud123Upload, ContentThePlatformHoldsIsReusedWithoutSlices) {
    cloud().add_file("first.png", "same bytes", kDirId);
    EXPECT_EQ(upload("same bytes", "second.png"), link("second.png"));
    EXPECT_EQ(calls(FakeCloud123::kSliceUrl), 0u);
    EXPECT_EQ(slice_puts(), 0u);
    EXPECT_EQ(calls(FakeCloud123::kComplete), 0u);
    EXPECT_EQ(cloud().content_of("second.png"), "same bytes");
    const auto lines = log.matching("ICloud123.upload | 上传成功 | filename:second.png data:{");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO] interface_remote"), std::string::npos);
    EXPECT_NE(lines[0].find("\"reuse\": true"), std::string::npos);
}

TEST_F(Cloud123Upload, APartThatDiffersFromItsSliceEndsTheUploadUncompleted) {
    const struct {
        const char* what;
        std::function<Json(Json)> edit;
        std::size_t verified;
    } cases[] = {
        {"wrong etag",
         [](Json parts) {
             parts[1]["etag"] = "00000000000000000000000000000000";
             return parts;
         },
         1},
        {"wrong size",
         [](Json parts) {
             parts[0]["size"] = 15;
             return parts;
         },
         0},
        {"reordered",
         [](Json parts) {
             std::swap(parts[0], parts[1]);
             return parts;
         },
         0},
        {"a part beyond the slices",
         [](Json parts) {
             parts.push_back(parts[0]);
             return parts;
         },
         2},
    };
    for (const auto& c : cases) {
        cloud().reset();
        const stub::LogWatch watch(stub::logger_file("interface_remote"));
        cloud().edit_parts(c.edit);
        EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error) << c.what;
        EXPECT_EQ(calls(FakeCloud123::kComplete), 0u) << c.what;
        EXPECT_FALSE(cloud().content_of("a.png").has_value()) << c.what;
        EXPECT_EQ(watch.matching("| 校验成功 |").size(), c.verified) << c.what;
    }
    const auto failed = log.matching(
        "[ERROR] interface_remote - ICloud123._MultiUploadFilePart | "
        "校验失败 | md5:");
    ASSERT_EQ(failed.size(), 3u);
    const std::string second = bytes(20).substr(16);
    EXPECT_NE(failed[0].find("md5:" + get_file_info(second).md5 +
                             " file_size:4 etag:00000000000000000000000000000000 size:4 part:2"),
              std::string::npos);
}

TEST_F(Cloud123Upload, FewerListedPartsAreComparedAsFarAsTheyGo) {
    cloud().edit_parts([](Json parts) {
        parts.erase(parts.size() - 1);
        return parts;
    });
    EXPECT_EQ(upload(bytes(40), "a.png"), link("a.png"));
    EXPECT_EQ(log.matching("| 校验成功 |").size(), 2u);
    EXPECT_EQ(calls(FakeCloud123::kComplete), 1u);
}

TEST_F(Cloud123Upload, APartListingWithoutDataEndsTheUpload) {
    cloud().script(FakeCloud123::kParts, stub::json_response(stub::cloud_reply(0, "ok", nullptr)));
    EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error);
    EXPECT_EQ(calls(FakeCloud123::kComplete), 0u);
}

// A completion not confirmed at once is polled, synchronous or not; no confirmation, no link.
TEST_F(Cloud123Upload, AnUnconfirmedCompletionIsPolledUpToThreeTimes) {
    const std::string never =
        "[ERROR] interface_remote - ICloud123._CheckReplace | 异步校验上传失败 | "
        "filename:a.png times:3";
    const struct {
        const char* what;
        stub::Completion completion;
        std::size_t polls;
        const char* line;  // expected in the log, or empty
        bool linked;
    } cases[] = {
        {"synchronous, completed", {false, true, 0}, 0, "", true},
        {"asynchronous, completed", {true, true, 0}, 0, "", true},
        {"completed at the second poll",
         {true, false, 2},
         2,
         "[INFO] interface_remote - ICloud123._CheckReplace | 异步校验上传成功 | "
         "filename:a.png times:2",
         true},
        {"synchronous, completed at the first poll",
         {false, false, 1},
         1,
         "[INFO] interface_remote - ICloud123._CheckReplace | 异步校验上传成功 | "
         "filename:a.png times:1",
         true},
        {"never completed", {true, false, 0}, 3, never.c_str(), false},
        {"synchronous, never completed", {false, false, 0}, 3, never.c_str(), false},
    };
    for (const auto& c : cases) {
        cloud().reset();
        const stub::LogWatch watch(stub::logger_file("interface_remote"));
        cloud().set_completion(c.completion);
        const std::optional<std::string> expected =
            c.linked ? std::optional<std::string>(link("a.png")) : std::nullopt;
        EXPECT_EQ(upload(bytes(20), "a.png"), expected) << c.what;
        EXPECT_EQ(calls(FakeCloud123::kAsyncResult), c.polls) << c.what;
        EXPECT_EQ(watch.matching("ICloud123._CheckReplace").size(), *c.line ? 1u : 0u) << c.what;
        if (*c.line) {
            EXPECT_EQ(watch.matching(c.line).size(), 1u) << c.what;
        }
        EXPECT_EQ(watch
                      .matching("[WARNING] interface_remote - ICloud123._receive | upload not "
                                "confirmed, no link written | filename:a.png")
                      .size(),
                  c.linked ? 0u : 1u)
            << c.what;
    }
}

TEST_F(Cloud123Upload, APollTheCheckRefusesEndsTheUpload) {
    cloud().set_completion({true, false, 0});
    cloud().refuse(FakeCloud123::kAsyncResult, 2, "busy");
    EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error);
    EXPECT_EQ(calls(FakeCloud123::kAsyncResult), 1u);
}

TEST_F(Cloud123Upload, NothingIsYieldedForNoBytesOrARateLimitedCreate) {
    EXPECT_EQ(upload("", "a.png"), std::nullopt);
    EXPECT_TRUE(cloud().requests().empty());

    cloud().rate_limit(FakeCloud123::kCreate, 3);
    EXPECT_EQ(upload("bytes", "a.png"), std::nullopt);
    EXPECT_EQ(calls(FakeCloud123::kCreate), 3u);
    EXPECT_EQ(calls(FakeCloud123::kSliceUrl), 0u);
}

TEST_F(Cloud123Upload, ACallAfterTheCreateThatStaysRateLimitedEndsTheUpload) {
    for (const char* path :
         {FakeCloud123::kSliceUrl, FakeCloud123::kParts, FakeCloud123::kComplete}) {
        cloud().reset();
        cloud().rate_limit(path, 3);
        EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error) << path;
    }
}

TEST_F(Cloud123Upload, TheLinkIsThePrefixAndTheNameWithOneSlash) {
    const struct {
        std::string remote_path;
        std::string filename;
        std::string link;
    } cases[] = {
        {"https://img.example/pics", "a.png", "https://img.example/pics/a.png"},
        {"https://img.example/pics/", "a.png", "https://img.example/pics/a.png"},
        {"", "a.png", "a.png"},
        {"https://img.example/pics", "/a.png", "https://img.example/pics//a.png"},
        {" https://img.example\\pics", "b\\a.png\t", "https://img.example/pics/b/a.png"},
    };
    for (const auto& c : cases) {
        cloud().reset();
        Cloud123Config::instance().remote_path = c.remote_path;
        EXPECT_EQ(upload("bytes", c.filename), c.link) << c.remote_path;
    }
}

TEST_F(Cloud123Upload, TheRegistryHandsOutTheReceiver) {
    auto resource = std::make_shared<SiyuanBlockResource>(
        Json{{"id", "p1"}, {"markdown", "![](x.png)"}, {"title", ""}});
    resource->file = "resource bytes";
    resource->filename = "旅行_x.png";
    IBase& receiver = EndPointMap(EndPoint::CLOUD_123);
    const auto got = run_task<std::optional<std::string>>(
        [&] { return receiver.receive(resource, LogLevel::info); });
    EXPECT_EQ(got, link("旅行_x.png"));
    EXPECT_EQ(cloud().content_of("旅行_x.png"), "resource bytes");
}

TEST_F(Cloud123Upload, DatabaseAssetsAreHandledInTurn) {
    auto asset = [](std::string filename, std::string path, std::string file) {
        auto info = std::make_shared<DataBaseResourceInfo>();
        info->filename = std::move(filename);
        info->path = std::move(path);
        info->file = std::move(file);
        return AssetInfoPtr(info);
    };
    const std::string uploaded_before = link("old.png");
    AssetMap assets = {
        {0, asset("old.png", uploaded_before, "")},
        {1, asset("new.png", "assets/new.png", "new bytes")},
        {3, asset("empty.png", "assets/empty.png", "")},
        {4, asset("last.png", "https://elsewhere.example/last.png", "last bytes")},
    };
    const auto links = run_task<std::map<int, std::string>>(
        [&] { return ICloud123::instance().receive_database(assets, LogLevel::info); });
    EXPECT_EQ(links, (std::map<int, std::string>{
                         {0, uploaded_before}, {1, link("new.png")}, {4, link("last.png")}}));
    EXPECT_EQ(calls(FakeCloud123::kCreate), 2u);
    EXPECT_EQ(kernel().toasts(), (std::vector<stub::Toast>{{"上传失败: empty.png", 7000, true}}));
    EXPECT_EQ(cloud().content_of("last.png"), "last bytes");
}

TEST_F(Cloud123Upload, WithoutARemotePathNoDatabaseAssetIsUploaded) {
    Cloud123Config::instance().remote_path = "";
    auto info = std::make_shared<DataBaseResourceInfo>();
    info->filename = "a.png";
    info->path = "assets/a.png";
    info->file = "bytes";
    const AssetMap assets = {{0, info}};
    const auto links = run_task<std::map<int, std::string>>(
        [&] { return ICloud123::instance().receive_database(assets, LogLevel::info); });
    EXPECT_EQ(links, (std::map<int, std::string>{{0, "assets/a.png"}}));
    EXPECT_TRUE(cloud().requests().empty());
}

}  // namespace
