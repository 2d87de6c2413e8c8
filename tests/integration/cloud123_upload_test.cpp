// The cloud drive receiver: sliced upload with part verification, completion polls, reuse,
// links, and database cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/cloud123.h"
#include "interface/registry.h"
#include "interface/remote_cloud123.h"
#include "support/log_watch.h"
#include "support/picture_bytes.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/async.h"
#include "tools/file.h"

namespace {

using stub::FakeCloud123;

// Wraps the bytes in a shared FileBytes and runs ICloud123::_receive to its end; the result is the
// public link, or nullopt when nothing was uploaded.
std::optional<std::string> upload(const std::string& file, const std::string& filename) {
    const FileBytes bytes = std::make_shared<const std::string>(file);
    return run_task([&] { return ICloud123::_receive(bytes, filename, LogLevel::info); });
}

// `size` bytes that differ from slice to slice.
std::string bytes(std::size_t size, char seed = 'a') {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // The pattern repeats every 23 bytes, which is not a multiple of the 16-byte slices, so
        // neighbouring slices differ: the first starts with 'a', the second with 'a' + 16.
        out += static_cast<char>(seed + i % 23);
    }
    return out;
}

class Cloud123Upload : public stub::Cloud123Test {
  protected:
    std::string link(const std::string& filename) const {
        // The expected public link: the fake's public URL, a slash, then the name.
        return cloud().public_url() + "/" + filename;
    }
    std::size_t calls(const char* path) const { return cloud().requests_to(path).size(); }
    // Slice bodies are the only PUT requests in these tests, so this counts slices sent.
    std::size_t slice_puts() const {
        std::size_t puts = 0;
        for (const auto& request : cloud().requests()) {
            puts += request.method == "PUT";
        }
        return puts;
    }

    // Created with the fixture, so it sees every interface_remote line of the whole test, across
    // the resets inside a loop.
    stub::LogWatch log{stub::logger_file("interface_remote")};
};

TEST_F(Cloud123Upload, EverySliceIsSentVerifiedAndTheUploadCompleted) {
    const long long slice = FakeCloud123::kDefaultSliceSize;
    // 2 * slice + 1 bytes gives three slices, the last of one byte; 2 * slice bytes gives two full
    // slices.
    for (const std::size_t size : {std::size_t(2 * slice + 1), std::size_t(2 * slice)}) {
        cloud().reset();
        const std::string file = bytes(size);
        const std::string name = "pic-" + std::to_string(size) + ".png";
        EXPECT_EQ(upload(file, name), link(name));
        EXPECT_EQ(cloud().content_of(name), file);

        // Rounds up: with 16-byte slices, 33 bytes give (33 + 15) / 16 = 3 slices.
        const std::size_t slices = (size + slice - 1) / slice;
        // The preuploadID sent with the first slice-address request names the folder under which
        // the fake takes the slices.
        const std::string preupload_id =
            Json::parse(cloud().requests_to(FakeCloud123::kSliceUrl).front().body)["preuploadID"];
        std::map<std::string, std::string> sent;  // target -> body
        for (const auto& request : cloud().requests()) {
            if (request.method == "PUT") {
                EXPECT_FALSE(request.has_header("authorization"));
                // A false second member means a target was PUT twice, so each slice must go
                // exactly once.
                EXPECT_TRUE(sent.emplace(request.target, request.body).second) << request.target;
            }
        }
        ASSERT_EQ(sent.size(), slices);
        for (std::size_t number = 1; number <= slices; ++number) {
            const std::string target = "/slices/" + preupload_id + "/" + std::to_string(number);
            // substr stops at the end of the file, so the last slice of a 33-byte file is the
            // single final byte.
            EXPECT_EQ(sent[target], file.substr((number - 1) * slice, slice)) << target;
        }
        EXPECT_EQ(calls(FakeCloud123::kParts), 1u);
        EXPECT_EQ(calls(FakeCloud123::kComplete), 1u);
        // The fake confirms completion at once here, so no completion poll is made.
        EXPECT_EQ(calls(FakeCloud123::kAsyncResult), 0u);
    }
    // Verified in slice order, whatever the order of the listing.
    const auto verified = log.matching(
        "[INFO] interface_remote - ICloud123._MultiUploadFilePart "
        "| 校验成功 | md5:");
    // One verified line per slice across both files: 3 + 2 = 5.
    ASSERT_EQ(verified.size(), 5u);
    // The last verified line belongs to slice 2 of the two-slice file, bytes 16 to 31, whose md5
    // must equal the listed etag with size 16.
    const std::string last_slice = bytes(2 * slice).substr(slice);
    EXPECT_NE(verified.back().find("| 校验成功 | md5:" + get_file_info(last_slice).md5 +
                                   " file_size:16 etag:" + get_file_info(last_slice).md5 +
                                   " size:16 part:2"),
              std::string::npos);
}

TEST_F(Cloud123Upload, SlicesOfOneFileGoUpThreeAtATime) {
    // Each reply is held back 300 ms so that slice uploads overlap and the peak number in flight
    // shows.
    cloud().set_delay(std::chrono::milliseconds(300));
    const std::string file = bytes(6 * FakeCloud123::kDefaultSliceSize);
    EXPECT_EQ(upload(file, "six.png"), link("six.png"));
    EXPECT_EQ(cloud().content_of("six.png"), file);
    EXPECT_EQ(cloud().max_slice_puts_at_once(), 3);
}

// A slice size or a slice address the platform cannot mean ends the upload before any slice goes.
TEST_F(Cloud123Upload, ASliceSizeOrAddressThatMakesNoSenseEndsTheUpload) {
    // Builds a create reply with no reuse and the given slice size.
    const auto created = [](long long slice_size) {
        const Json data = {
            {"fileID", 0}, {"reuse", false}, {"preuploadID", "pre-x"}, {"sliceSize", slice_size}};
        return stub::json_response(stub::cloud_reply(0, "ok", data));
    };
    // Builds a slice-address reply carrying the given URL.
    const auto address = [](const char* url) {
        return stub::json_response(stub::cloud_reply(0, "ok", {{"presignedURL", url}}));
    };
    const struct {
        const char* what;
        const char* path;
        stub::Response reply;
        std::size_t size;
    } cases[] = {
        {"more than 10,000 slices", FakeCloud123::kCreate, created(1), 10001},
        {"no slice size", FakeCloud123::kCreate, created(0), 20},
        {"a file address", FakeCloud123::kSliceUrl, address("file:///etc/passwd"), 10},
        {"another protocol", FakeCloud123::kSliceUrl, address("ftp://127.0.0.1/x"), 10},
        {"no scheme", FakeCloud123::kSliceUrl, address("127.0.0.1/slices/1"), 10},
    };
    for (const auto& c : cases) {
        cloud().reset();
        cloud().script(c.path, c.reply);
        EXPECT_THROW(upload(bytes(c.size), "a.png"), Cloud123Error) << c.what;
        // Each must throw before any slice is PUT and before completion is called.
        EXPECT_EQ(slice_puts(), 0u) << c.what;
        EXPECT_EQ(calls(FakeCloud123::kComplete), 0u) << c.what;
    }
}

TEST_F(Cloud123Upload, ContentThePlatformHoldsIsReusedWithoutSlices) {
    // The fake already holds these bytes under another name in kDirId, so the create reply reports
    // reuse and no slice is sent.
    cloud().add_file("first.png", "same bytes", kDirId);
    EXPECT_EQ(upload("same bytes", "second.png"), link("second.png"));
    EXPECT_EQ(calls(FakeCloud123::kSliceUrl), 0u);
    EXPECT_EQ(slice_puts(), 0u);
    EXPECT_EQ(calls(FakeCloud123::kComplete), 0u);
    EXPECT_EQ(cloud().content_of("second.png"), "same bytes");
    const auto lines = log.matching("ICloud123.upload | 上传成功 | filename:second.png data:{");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO] interface_remote"), std::string::npos);
    // The success line carries the create reply's data, where reuse is true.
    EXPECT_NE(lines[0].find("\"reuse\": true"), std::string::npos);
}

// `parts` with the part numbered `number` changed by `change`.
Json with_part(Json parts, const char* number, const std::function<void(Json&)>& change) {
    for (Json& part : parts) {
        // Compares partNumber with text, so only parts listed as strings are matched.
        if (part.at("partNumber") == number) {
            change(part);
        }
    }
    return parts;
}

// Parts are matched to slices by their number, listed as text or as a number, in any order.
TEST_F(Cloud123Upload, PartsAreMatchedBySliceNumber) {
    const struct {
        const char* what;
        std::function<Json(Json)> edit;
    } cases[] = {
        {"reversed",
         [](Json parts) {
             std::reverse(parts.begin(), parts.end());
             return parts;
         }},
        {"numbers as numbers",
         [](Json parts) {
             for (Json& part : parts) {
                 // The fake lists partNumber as text; stoi turns it into a number.
                 part["partNumber"] = std::stoi(part["partNumber"].get<std::string>());
             }
             return parts;
         }},
    };
    for (const auto& c : cases) {
        cloud().reset();
        const stub::LogWatch watch(stub::logger_file("interface_remote"));
        cloud().edit_parts(c.edit);
        EXPECT_EQ(upload(bytes(40), "a.png"), link("a.png")) << c.what;
        EXPECT_EQ(watch.matching("| 校验成功 |").size(), 3u) << c.what;
    }
}

// Every slice of a file of several must be listed as it was sent; otherwise the upload ends
// uncompleted.
TEST_F(Cloud123Upload, APartThatIsMissingOrDiffersEndsTheUploadUncompleted) {
    const auto set = [](const char* member, Json value) {
        // Returns a change that overwrites one member of a part with a fixed value.
        return [member, value](Json& part) { part[member] = value; };
    };
    const struct {
        const char* what;
        std::function<Json(Json)> edit;
        std::size_t verified;
        const char* failure;  // the error line, or empty when the listing itself is refused
    } cases[] = {
        {"wrong etag",
         [&](Json parts) { return with_part(parts, "2", set("etag", std::string(32, '0'))); }, 1,
         "校验失败 | md5:"},
        {"wrong size", [&](Json parts) { return with_part(parts, "1", set("size", 15)); }, 0,
         "校验失败 | md5:"},
        {"a part missing",
         [](Json parts) {
             Json kept = Json::array();
             for (const Json& part : parts) {
                 if (part.at("partNumber") != "2") {
                     kept.push_back(part);
                 }
             }
             return kept;
         },
         1, " not listed"},
        {"no parts at all", [](Json) { return Json::array(); }, 0, " not listed"},
        {"a part beyond the slices",
         [](Json parts) {
             Json extra = parts[0];
             extra["partNumber"] = "3";
             parts.push_back(extra);
             return parts;
         },
         0, ""},
        {"a part listed twice",
         [](Json parts) {
             parts.push_back(parts[0]);
             return parts;
         },
         0, ""},
    };
    for (const auto& c : cases) {
        cloud().reset();
        const stub::LogWatch watch(stub::logger_file("interface_remote"));
        cloud().edit_parts(c.edit);
        // Every case throws, never calls completion and leaves no file under the name.
        EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error) << c.what;
        EXPECT_EQ(calls(FakeCloud123::kComplete), 0u) << c.what;
        EXPECT_FALSE(cloud().content_of("a.png").has_value()) << c.what;
        EXPECT_EQ(watch.matching("| 校验成功 |").size(), c.verified) << c.what;
        // *c.failure is false only for an empty text, which expects no matching line.
        EXPECT_EQ(watch.matching(c.failure).size(), *c.failure ? 1u : 0u) << c.what;
    }
    const auto failed = log.matching(
        "[ERROR] interface_remote - ICloud123._MultiUploadFilePart | "
        "校验失败 | md5:");
    // Only the first four cases log an error line; failed[0] is the wrong etag on part 2 and
    // failed[2] the missing part 2, both of the 4-byte second slice.
    ASSERT_EQ(failed.size(), 4u);
    const std::string second = bytes(20).substr(16);
    EXPECT_NE(failed[0].find("md5:" + get_file_info(second).md5 +
                             " file_size:4 etag:00000000000000000000000000000000 size:4 part:2"),
              std::string::npos);
    EXPECT_NE(failed[2].find("md5:" + get_file_info(second).md5 + " file_size:4 part:2 not listed"),
              std::string::npos);
}

// A completion not confirmed at once is polled, synchronous or not.
TEST_F(Cloud123Upload, AnUnconfirmedCompletionIsPolled) {
    const struct {
        const char* what;
        stub::Completion completion;
        std::size_t polls;
        const char* line;  // expected in the log, or empty
    } cases[] = {
        {"synchronous, completed", {false, true, 0}, 0, ""},
        {"asynchronous, completed", {true, true, 0}, 0, ""},
        {"completed at the second poll",
         {true, false, 2},
         2,
         "[INFO] interface_remote - ICloud123._CheckReplace | 异步校验上传成功 | "
         "filename:a.png times:2"},
        {"synchronous, completed at the first poll",
         {false, false, 1},
         1,
         "[INFO] interface_remote - ICloud123._CheckReplace | 异步校验上传成功 | "
         "filename:a.png times:1"},
    };
    for (const auto& c : cases) {
        cloud().reset();
        const stub::LogWatch watch(stub::logger_file("interface_remote"));
        cloud().set_completion(c.completion);
        EXPECT_EQ(upload(bytes(20), "a.png"), link("a.png")) << c.what;
        EXPECT_EQ(calls(FakeCloud123::kAsyncResult), c.polls) << c.what;
        EXPECT_EQ(watch.matching("ICloud123._CheckReplace").size(), *c.line ? 1u : 0u) << c.what;
        if (*c.line) {
            EXPECT_EQ(watch.matching(c.line).size(), 1u) << c.what;
        }
    }
}

TEST_F(Cloud123Upload, PollsThatNeverSeeTheUploadCompletedConfirmNothing) {
    const stub::Response pending =
        stub::json_response(stub::cloud_reply(0, "ok", {{"completed", false}, {"fileID", 0}}));
    // Three pending replies are scripted for the three polls that _CheckReplace is allowed.
    cloud().script(FakeCloud123::kAsyncResult, pending, 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_task([] { return ICloud123::_CheckReplace("pre-1", "a.png", false, 3); }));
    // The three polls must take at least three seconds in all.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(calls(FakeCloud123::kAsyncResult), 3u);
    EXPECT_EQ(
        log.matching("[ERROR] interface_remote - ICloud123._CheckReplace | 异步校验上传失败 | "
                     "filename:a.png times:3")
            .size(),
        1u);
}

TEST_F(Cloud123Upload, APollTheCheckRefusesEndsTheUpload) {
    cloud().set_completion({true, false, 0});
    // The first poll is refused with code 2; that ends the upload with no further poll.
    cloud().refuse(FakeCloud123::kAsyncResult, 2, "busy");
    EXPECT_THROW(upload(bytes(20), "a.png"), Cloud123Error);
    EXPECT_EQ(calls(FakeCloud123::kAsyncResult), 1u);
}

TEST_F(Cloud123Upload, NothingIsYieldedForNoBytesOrARateLimitedCreate) {
    // No bytes yield nullopt without a single request.
    EXPECT_EQ(upload("", "a.png"), std::nullopt);
    EXPECT_TRUE(cloud().requests().empty());

    // Three rate-limited create replies lead to three create attempts, then nullopt with no slice
    // address asked for.
    cloud().rate_limit(FakeCloud123::kCreate, 3);
    EXPECT_EQ(upload("bytes", "a.png"), std::nullopt);
    EXPECT_EQ(calls(FakeCloud123::kCreate), 3u);
    EXPECT_EQ(calls(FakeCloud123::kSliceUrl), 0u);
}

TEST_F(Cloud123Upload, ACallAfterTheCreateThatStaysRateLimitedEndsTheUpload) {
    // The same rate limiting on any later call throws instead of yielding nullopt.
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
        // The prefix is set on the shared config before each upload.
        Cloud123Config::instance().remote_path = c.remote_path;
        EXPECT_EQ(upload("bytes", c.filename), c.link) << c.remote_path;
    }
}

TEST_F(Cloud123Upload, TheRegistryHandsOutTheReceiver) {
    // The resource carries its bytes and a non-ASCII filename, which must appear unchanged in the
    // link.
    auto resource = std::make_shared<SiyuanBlockResource>(
        Json{{"id", "p1"}, {"markdown", "![](x.png)"}, {"title", ""}});
    resource->file = "resource bytes";
    resource->filename = "旅行_x.png";
    // The receiver for EndPoint::CLOUD_123 is reached as an IBase, as any caller would see it.
    IBase& receiver = EndPointMap(EndPoint::CLOUD_123);
    const auto got = run_task([&] { return receiver.receive(resource, LogLevel::info); });
    EXPECT_EQ(got, link("旅行_x.png"));
    EXPECT_EQ(cloud().content_of("旅行_x.png"), "resource bytes");
}

// A local picture asset at `path`, read when it goes up.
AssetInfoPtr local_asset(std::string filename, std::string path) {
    auto info = std::make_shared<DataBaseResourceInfo>();
    info->filename = std::move(filename);
    // Path and link start out the same, both the local location.
    info->path = path;
    info->link = std::move(path);
    info->type = ResourceType::LOCAL;
    return info;
}

TEST_F(Cloud123Upload, DatabaseAssetsAreReadWhenTheyGoUpAndEachFailureToasted) {
    stub::TempDir pictures;
    stub::write_text(pictures / "new.png", stub::png("new"));
    stub::write_text(pictures / "empty.png", "");
    stub::write_text(pictures / "last.png", stub::png("last"));
    const std::string uploaded_before = link("old.png");
    AssetMap assets = {
        {0, local_asset("old.png", uploaded_before)},
        {1, local_asset("new.png", pictures / "new.png")},
        {3, local_asset("empty.png", pictures / "empty.png")},
        {4, local_asset("last.png", pictures / "last.png")},
    };
    const auto links =
        run_task([&] { return ICloud123::instance().receive_database(assets, LogLevel::info); });
    // empty.png gets no entry and one toast naming it, only new.png and last.png are created, and
    // no picture bytes are still held afterwards.
    EXPECT_EQ(links, (std::map<int, std::string>{
                         {0, uploaded_before}, {1, link("new.png")}, {4, link("last.png")}}));
    EXPECT_EQ(calls(FakeCloud123::kCreate), 2u);
    EXPECT_EQ(kernel().toasts(), (std::vector<stub::Toast>{{"上传失败: empty.png", 7000, true}}));
    EXPECT_EQ(cloud().content_of("last.png"), stub::png("last"));
    EXPECT_EQ(PictureBudget::instance().held(), 0u);
}

TEST_F(Cloud123Upload, WithoutARemotePathNoDatabaseAssetIsUploaded) {
    // With an empty prefix each asset keeps its local link and no request is made.
    Cloud123Config::instance().remote_path = "";
    const AssetMap assets = {{0, local_asset("a.png", "assets/a.png")}};
    const auto links =
        run_task([&] { return ICloud123::instance().receive_database(assets, LogLevel::info); });
    EXPECT_EQ(links, (std::map<int, std::string>{{0, "assets/a.png"}}));
    EXPECT_TRUE(cloud().requests().empty());
}

}  // namespace
