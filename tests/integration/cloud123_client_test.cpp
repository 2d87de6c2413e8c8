// The calls of the open-platform client: their requests, the rate-limit retry of the wrapper,
// the standard check and the acceptance rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/cloud123.h"
#include "support/log_watch.h"
#include "support/process_cloud123.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"
#include "tools/file.h"

namespace {

using stub::FakeCloud123;
using Call = std::function<Task<std::optional<Cloud123Response>>()>;

// Wraps the text as the shared, immutable bytes that upload_file takes.
FileBytes bytes_of(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// Drives the call's task to its end and returns its result. Exceptions raised inside the task
// reach the caller here, which the EXPECT_THROW checks below rely on.
std::optional<Cloud123Response> run(const Call& call) {
    return run_task(call);
}

// A reply with code 0 and message "ok" that the client accepts; `data` defaults to null.
stub::Response accepted(const Json& data = nullptr) {
    return stub::json_response(stub::cloud_reply(0, "ok", data));
}

// Opens one log watch per logger when the fixture is built, so new_lines reports only what this
// test added.
class Cloud123Client : public stub::Cloud123Test {
  protected:
    // Lines that the given loggers gained since the test began.
    std::vector<std::string> new_lines(const std::string& logger) const {
        // Three entries are searched in turn. A logger that is not watched gives an empty list.
        for (const auto& watch : watches_) {
            if (watch.first == logger) {
                return watch.second.new_lines();
            }
        }
        return {};
    }

    std::vector<stub::Toast> toasts() const { return kernel().toasts(); }

  private:
    std::vector<std::pair<std::string, stub::LogWatch>> watches_ = {
        {"api_base", stub::LogWatch(stub::logger_file("api_base"))},
        {"api_remote", stub::LogWatch(stub::logger_file("api_remote"))},
        {"response_cloud_123", stub::LogWatch(stub::logger_file("response_cloud_123"))},
    };
};

TEST_F(Cloud123Client, EachCallSendsItsPathBodyAndTheTwoHeaders) {
    const std::string md5 = get_file_info("abc").md5;
    const struct {
        const char* path;
        Call call;
        std::string body;  // for a GET, the query
    } cases[] = {
        {FakeCloud123::kCreate,
         [] { return APICloud123::upload_file(bytes_of("abc"), "旅行 a.png"); },
         R"({"parentFileId": 42, "Etag": ")" + md5 +
             R"(", "size": 3, "filename": "\u65c5\u884c a.png"})"},
        {FakeCloud123::kCreate,
         [] { return APICloud123::upload_file(bytes_of("abc"), "b.png", 7); },
         R"({"parentFileId": 7, "Etag": ")" + md5 + R"(", "size": 3, "filename": "b.png"})"},
        {FakeCloud123::kSliceUrl, [] { return APICloud123::get_slice_upload_url("pre-1", 2); },
         R"({"preuploadID": "pre-1", "sliceNo": 2})"},
        {FakeCloud123::kParts, [] { return APICloud123::check_upload_integrity("pre-1"); },
         R"({"preuploadID": "pre-1"})"},
        {FakeCloud123::kComplete, [] { return APICloud123::upload_complete("pre-1"); },
         R"({"preuploadID": "pre-1"})"},
        {FakeCloud123::kAsyncResult, [] { return APICloud123::upload_async_result("pre-1"); },
         R"({"preuploadID": "pre-1"})"},
        {FakeCloud123::kTrash,
         [] {
             // The ids go out as the "FileIds" array in the order given.
             return APICloud123::move_file_to_trash({11, 12});
         },
         R"({"FileIds": [11, 12]})"},
        {FakeCloud123::kMove, [] { return APICloud123::move_file_to_dest_dir({11}, 9); },
         R"({"FileIds": [11], "toParentFileId": 9})"},
        {FakeCloud123::kList, [] { return APICloud123::get_file_list(); },
         "parentFileId=42&Limit=100"},
        {FakeCloud123::kList, [] { return APICloud123::get_file_list(50, 0, 7); },
         "parentFileId=7&Limit=50"},
        {FakeCloud123::kList, [] { return APICloud123::get_file_list(100, 1234); },
         "parentFileId=42&Limit=100&LastFileId=1234"},
    };
    for (const auto& c : cases) {
        // Several cases share a path (create twice, list three times), so the check below expects
        // exactly one request more than before this case.
        const std::size_t before = cloud().requests_to(c.path).size();
        cloud().script(c.path, accepted());
        // The result is ignored; only the request that reached the fake matters here.
        run(c.call);
        const auto requests = cloud().requests_to(c.path);
        ASSERT_EQ(requests.size(), before + 1) << c.body;
        const stub::Request& sent = requests.back();
        // Listing is the only GET, and its parameters travel in the query. The last two cases show
        // that a LastFileId of 0 is left out, while 1234 is sent.
        const bool get = std::string(c.path) == FakeCloud123::kList;
        EXPECT_EQ(sent.method, get ? "GET" : "POST") << c.body;
        EXPECT_EQ(get ? sent.query : sent.body, c.body);
        EXPECT_EQ(sent.header("platform"), "open_platform") << c.body;
        EXPECT_EQ(sent.header("authorization"), cloud().last_token()) << c.body;
        EXPECT_FALSE(sent.has_header("content-type")) << c.body;
    }
    // All eleven calls share one token, so it was fetched once.
    EXPECT_EQ(cloud().token_requests(), 1);  // cached after the first call
}

TEST_F(Cloud123Client, ThreeRateLimitedRepliesYieldNothingWithOneToken) {
    // Three rate-limited replies use up all three attempts, and the wrapper gives up by returning
    // nothing instead of throwing.
    cloud().rate_limit(FakeCloud123::kSliceUrl, 3);
    std::optional<Cloud123Response> response;
    EXPECT_NO_THROW(response = run([&] { return APICloud123::get_slice_upload_url("pre-1", 1); }));
    EXPECT_FALSE(response.has_value());
    const auto requests = cloud().requests_to(FakeCloud123::kSliceUrl);
    ASSERT_EQ(requests.size(), 3u);
    // The retries reuse the cached token rather than fetching a new one.
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("authorization"), cloud().last_token());
    }
    EXPECT_EQ(cloud().token_requests(), 1);
    // A rate limit is neither a refusal for the standard check nor a transport error, so neither
    // logger records it.
    EXPECT_TRUE(new_lines("response_cloud_123").empty());
    EXPECT_TRUE(new_lines("api_base").empty());
    EXPECT_EQ(new_lines("api_remote").size(), 1u);  // the token's line only
}

// The platform does not say which HTTP status comes with code 429: status 429 counts the same.
TEST_F(Cloud123Client, AnHttpStatus429IsARateLimitToo) {
    const stub::Response limited =
        stub::json_response(stub::cloud_reply(429, "请求太频繁", nullptr), 429);
    // Two limited replies followed by an accepted one make the third attempt succeed: three
    // requests in total.
    cloud().script(FakeCloud123::kSliceUrl, limited, 2);
    cloud().script(FakeCloud123::kSliceUrl, accepted({{"presignedURL", "https://x/1"}}));
    const auto response = run([&] { return APICloud123::get_slice_upload_url("pre-1", 1); });
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->data["presignedURL"], "https://x/1");
    EXPECT_EQ(cloud().requests_to(FakeCloud123::kSliceUrl).size(), 3u);
}

TEST_F(Cloud123Client, ALaterReplyWithinThreeAttemptsIsDecidedAsUsual) {
    // Two limited replies and then an accepted one stay within three attempts, so the reply is
    // decided normally.
    cloud().rate_limit(FakeCloud123::kComplete, 2);
    cloud().script(FakeCloud123::kComplete, accepted({{"async", false}, {"completed", true}}));
    const auto response = run([&] { return APICloud123::upload_complete("pre-1"); });
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->data["completed"], true);

    // One limited reply followed by a refusal with code 5 throws. That adds two requests to the
    // three of the first round, for five.
    cloud().rate_limit(FakeCloud123::kComplete, 1);
    cloud().refuse(FakeCloud123::kComplete, 5, "nope");
    EXPECT_THROW(run([&] { return APICloud123::upload_complete("pre-1"); }), Cloud123Error);
    EXPECT_EQ(cloud().requests_to(FakeCloud123::kComplete).size(), 5u);
}

// Each of the five calls, refused with code 7, raises Cloud123Error and logs one check line
// prefixed with "APICloud123." and the call's own name.
TEST_F(Cloud123Client, TheStandardCheckLogsUnderTheCallsNameAndRaises) {
    const struct {
        const char* path;
        Call call;
        const char* name;
    } cases[] = {
        {FakeCloud123::kSliceUrl, [] { return APICloud123::get_slice_upload_url("p", 1); },
         "get_slice_upload_url"},
        {FakeCloud123::kParts, [] { return APICloud123::check_upload_integrity("p"); },
         "check_upload_integrity"},
        {FakeCloud123::kComplete, [] { return APICloud123::upload_complete("p"); },
         "upload_complete"},
        {FakeCloud123::kAsyncResult, [] { return APICloud123::upload_async_result("p"); },
         "upload_async_result"},
        {FakeCloud123::kList, [] { return APICloud123::get_file_list(); }, "get_file_list"},
    };
    for (const auto& c : cases) {
        // A new watch for each case keeps the count at that case's line alone.
        const stub::LogWatch log(stub::logger_file("response_cloud_123"));
        cloud().refuse(c.path, 7, "参数错误");
        EXPECT_THROW(run(c.call), Cloud123Error) << c.name;
        const auto lines = log.new_lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(std::string("[ERROR] response_cloud_123 - APICloud123.") + c.name +
                                " | code:7 message:参数错误"),
                  std::string::npos);
    }
}

// Only the HTTP 500 case is logged by api_base with its url. The other malformed bodies produce no
// api_base line, yet every case still raises.
TEST_F(Cloud123Client, AMissingOrMalformedReplyRaises) {
    const struct {
        const char* what;
        stub::Response reply;
        bool base_error;
    } cases[] = {
        {"status 500", stub::json_response(stub::cloud_reply(0, "ok", nullptr), 500), true},
        {"not JSON", stub::json_response("<html>busy</html>"), false},
        {"no data", stub::json_response(R"({"code": 0, "message": "ok"})"), false},
        {"no code", stub::json_response(R"({"message": "ok", "data": {}})"), false},
        {"an array", stub::json_response("[0, \"ok\", null]"), false},
    };
    for (const auto& c : cases) {
        const stub::LogWatch base(stub::logger_file("api_base"));
        cloud().script(FakeCloud123::kParts, c.reply);
        EXPECT_THROW(run([&] { return APICloud123::check_upload_integrity("p"); }), Cloud123Error)
            << c.what;
        EXPECT_EQ(base.matching("APICloud123.check_upload_integrity | url:").size(),
                  c.base_error ? 1u : 0u)
            << c.what;
    }
}

// A create refused for the name: the file stored under it decides.
TEST_F(Cloud123Client, ADuplicateNameIsAcceptedOnlyForTheSameContent) {
    // After a duplicate-name refusal, the client fetches the stored file and compares it with the
    // upload. "same length other bytes" shows that the bytes are compared, not only the size.
    const struct {
        const char* what;
        std::optional<std::string> stored;
        bool accepted;
    } cases[] = {
        {"same bytes", "picture-bytes", true},
        {"other bytes", "other-bytes!!", false},
        {"same length other bytes", "picture-bytez", false},
        {"nothing stored", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The cloud and the kernel's history are reset for each case, so toasts and public fetches
        // count only this case.
        cloud().reset();
        kernel().clear_history();
        const stub::LogWatch check_log(stub::logger_file("response_cloud_123"));
        if (c.stored) {
            cloud().add_file("旅行_海.png", *c.stored, kDirId);
        } else {
            // With nothing stored, the duplicate refusal is scripted by hand.
            cloud().refuse(FakeCloud123::kCreate, 1, APIErrorMessage::文件重复);
        }
        if (c.accepted) {
            const auto response = run(
                [&] { return APICloud123::upload_file(bytes_of("picture-bytes"), "旅行_海.png"); });
            ASSERT_TRUE(response.has_value()) << c.what;
            EXPECT_TRUE(response->is_reuse()) << c.what;
            EXPECT_TRUE(toasts().empty()) << c.what;
        } else {
            EXPECT_THROW(run([&] {
                             return APICloud123::upload_file(bytes_of("picture-bytes"),
                                                             "旅行_海.png");
                         }),
                         Cloud123Error)
                << c.what;
            // A rejected duplicate raises a single toast naming the file, with 7000 and true as
            // its other fields.
            EXPECT_EQ(toasts(), (std::vector<stub::Toast>{
                                    {"远程目录下文件名重复无法创建: 旅行_海.png", 7000, true}}))
                << c.what;
        }
        // Neither outcome goes through the standard check, so no check line is written.
        EXPECT_TRUE(check_log.new_lines().empty()) << c.what;
        const auto fetches = cloud().requests_to("/public/旅行_海.png");
        // The comparison makes exactly one fetch of the public URL, sent without the platform's
        // authorization and platform headers.
        ASSERT_EQ(fetches.size(), 1u) << c.what;
        EXPECT_FALSE(fetches[0].has_header("authorization")) << c.what;
        EXPECT_FALSE(fetches[0].has_header("platform")) << c.what;
    }
}

// A create refused for any other reason is checked under the generic "Cloud123Response.Check"
// prefix, with no toast and no fetch of the stored file.
TEST_F(Cloud123Client, AnotherCreateRefusalIsCheckedUnderTheDefaultPrefix) {
    const stub::LogWatch log(stub::logger_file("response_cloud_123"));
    cloud().refuse(FakeCloud123::kCreate, 1, "文件名包含非法字符");
    EXPECT_THROW(run([&] { return APICloud123::upload_file(bytes_of("x"), "a?.png"); }),
                 Cloud123Error);
    EXPECT_EQ(log.matching("[ERROR] response_cloud_123 - Cloud123Response.Check | code:1 "
                           "message:文件名包含非法字符")
                  .size(),
              1u);
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(cloud().requests_to("/public/a?.png").empty());
}

// A successful trash is logged at DEBUG with the ids joined by ", ". A refused one gets an ERROR
// line in api_remote plus one check line.
TEST_F(Cloud123Client, TrashLogsItsOutcomeAndChecks) {
    const long long a = cloud().add_file("a.png", "a", kDirId);
    const long long b = cloud().add_file("b.png", "b", kDirId);
    ASSERT_TRUE(run([&] { return APICloud123::move_file_to_trash({a, b}); }).has_value());
    EXPECT_FALSE(cloud().content_of("a.png").has_value());
    const std::string done =
        "[DEBUG] api_remote - APICloud123.move_file_to_trash | 删除成功 | "
        "file_ids:[" +
        std::to_string(a) + ", " + std::to_string(b) + "]";
    const auto remote = new_lines("api_remote");
    EXPECT_EQ(std::count_if(remote.begin(), remote.end(),
                            [&](const std::string& l) { return l.find(done) != l.npos; }),
              1);

    cloud().refuse(FakeCloud123::kTrash, 3, "回收站已满");
    EXPECT_THROW(run([&] { return APICloud123::move_file_to_trash({a}); }), Cloud123Error);
    // The failure is the last line api_remote gained.
    const auto after = new_lines("api_remote");
    EXPECT_NE(after.back().find("[ERROR] api_remote - APICloud123.move_file_to_trash | 删除失败 | "
                                "code:3 message:回收站已满"),
              std::string::npos);
    const auto checks = new_lines("response_cloud_123");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].find("Cloud123Response.Check | code:3 message:回收站已满"),
              std::string::npos);
}

// The files already lie where the move was to take them: done, and nothing goes to the trash,
// whichever form of the refusal's text the platform sends.
TEST_F(Cloud123Client, AMoveIntoTheFolderTheFilesAreInCountsAsDone) {
    // File `a` already lies in folder 9, and `b`, the second entry added, is moved there.
    const long long a = cloud().add_file("a.png", "a", 9);
    const long long b = cloud().add_file("b.png", "b", kDirId);
    ASSERT_TRUE(run([&] { return APICloud123::move_file_to_dest_dir({b}, 9); }).has_value());
    EXPECT_EQ(cloud().entries()[1].parentFileId, 9);
    EXPECT_NE(new_lines("api_remote")
                  .back()
                  .find("[DEBUG] api_remote - APICloud123.move_file_to_dest_dir | 移动成功 | "
                        "file_ids:[" +
                        std::to_string(b) + "]"),
              std::string::npos);

    // The empty entry scripts nothing and leaves the reply to the fake, which already holds `a` in
    // folder 9. The second pass scripts the refusal's other text.
    for (const char* refusal : {"", "文件已在当前文件夹中"}) {
        if (*refusal != '\0') {
            cloud().refuse(FakeCloud123::kMove, 1, refusal);
        }
        const auto reply = run([&] { return APICloud123::move_file_to_dest_dir({a, b}, 9); });
        ASSERT_TRUE(reply.has_value()) << refusal;
        EXPECT_TRUE(is_already_in_folder(*reply)) << refusal;
        EXPECT_NE(
            new_lines("api_remote")
                .back()
                .find("[INFO] api_remote - APICloud123.move_file_to_dest_dir | 已在目标文件夹 | "
                      "file_ids:[" +
                      std::to_string(a) + ", " + std::to_string(b) + "]"),
            std::string::npos)
            << refusal;
    }
    // Counting the move as done sends nothing to the trash, leaves `a` in place, and writes no
    // check line.
    EXPECT_TRUE(cloud().requests_to(FakeCloud123::kTrash).empty());
    EXPECT_TRUE(cloud().content_of("a.png").has_value());
    EXPECT_TRUE(new_lines("response_cloud_123").empty());
}

// Any other move refusal is logged twice, once as the ERROR line in api_remote and once by the
// check, and it raises without touching the trash.
TEST_F(Cloud123Client, AnotherMoveRefusalIsLoggedTwiceAndRaises) {
    cloud().refuse(FakeCloud123::kMove, 1, "目标文件夹不存在");
    EXPECT_THROW(run([&] { return APICloud123::move_file_to_dest_dir({5}, 77); }), Cloud123Error);
    EXPECT_NE(
        new_lines("api_remote")
            .back()
            .find("[ERROR] api_remote - APICloud123.move_file_to_dest_dir | 移动失败 | code:1 "
                  "message:目标文件夹不存在"),
        std::string::npos);
    EXPECT_EQ(new_lines("response_cloud_123").size(), 1u);
    EXPECT_TRUE(cloud().requests_to(FakeCloud123::kTrash).empty());
}

// Three files in the default folder are listed two at a time, and the one in folder 5 never
// appears. The first page ends at `b`'s id, and the second holds only `c` with -1 as its last id,
// marking the end.
TEST_F(Cloud123Client, ListingPagesFollowLastFileId) {
    std::vector<long long> ids;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        ids.push_back(cloud().add_file(name, name, kDirId));
    }
    cloud().add_file("elsewhere.png", "x", 5);
    const auto first = run([&] { return APICloud123::get_file_list(2); });
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->file_list().size(), 2u);
    EXPECT_EQ(first->file_list()[1].filename, "b.png");
    EXPECT_EQ(first->last_file_id(), ids[1]);
    const auto last = run([&] { return APICloud123::get_file_list(2, first->last_file_id()); });
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(last->file_list().size(), 1u);
    EXPECT_EQ(last->file_list()[0].fileId, ids[2]);
    // Each file's content equals its name, so c's etag is the md5 of "c.png".
    EXPECT_EQ(last->file_list()[0].etag, get_file_info("c.png").md5);
    EXPECT_EQ(last->last_file_id(), -1);
}

}  // namespace
