// The asynchronous POST on the shared client: the reply, a refused reply kept for its body, and
// the one error line of every failure.
#include <gtest/gtest.h>

#include <string>

#include "api/base.h"
#include "support/log_watch.h"
#include "support/run_to_end.h"
#include "support/service_process.h"
#include "support/stub_server.h"
#include "tools/async.h"

namespace {

// The coroutine writes into `outcome` by reference, and run_to_end drives it to completion before
// the value is returned.
AsyncPostReply async_post(const std::string& url, std::string body) {
    AsyncPostReply outcome;
    run_to_end([&]() -> Task<void> {
        HttpHeaders headers = {{"X-Trace", "t1"}};
        outcome = co_await CommonAsyncRequest::Post(url, "CommonAsyncRequest.Post",
                                                    std::move(headers), std::move(body));
    });
    return outcome;
}

// Answers every request with the status named by its path ("/200", "/500") and echoes the body.
stub::Response echo(const stub::Request& request) {
    // The path names the status: "/500" becomes "500" and then 500. A path without leading digits
    // makes stoi throw.
    const int status = std::stoi(request.path.substr(1));
    return stub::json_response(R"({"message": "echo )" + request.body + R"("})", status);
}

TEST(AsyncPost, AnAcceptedReplyAndARefusedOneKeptForItsBody) {
    stub::StubServer server(echo);
    struct Case {
        std::string path;
        bool accepted;
        std::string error_line;  // empty: none
    };
    const Case cases[] = {
        {"/200", true, ""},
        {"/500", false,
         "[ERROR] api_base - CommonAsyncRequest.Post | url:" + server.base_url() +
             "/500 code:500 reason:Internal Server Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The recorded requests are cleared and a fresh log watch is opened for each case, so the
        // counts below cover only this case.
        server.clear_requests();
        const stub::LogWatch watch(stub::logger_file("api_base"));
        const AsyncPostReply outcome = async_post(server.base_url() + c.path, "abc");
        ASSERT_EQ(outcome.reply.has_value(), c.accepted);
        ASSERT_EQ(outcome.refused.has_value(), !c.accepted);
        // Whichever of the two is present must carry the echoed body, so the refused reply for
        // "/500" has to keep its body as well.
        const auto& kept = c.accepted ? outcome.reply : outcome.refused;
        EXPECT_EQ(kept->read(), R"({"message": "echo abc"})");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].body, "abc");
        EXPECT_EQ(requests[0].header("x-trace"), "t1");
        // The POST sends the body without a content-type header.
        EXPECT_FALSE(requests[0].has_header("content-type"));
        const auto lines = watch.new_lines();
        // An accepted reply logs nothing, and a refused one logs exactly one line.
        ASSERT_EQ(lines.size(), c.error_line.empty() ? 0u : 1u);
        if (!c.error_line.empty()) {
            EXPECT_NE(lines[0].find(c.error_line), std::string::npos) << lines[0];
        }
    }
}

TEST(AsyncPost, NoPeerGivesNeitherReplyAndOneErrorLine) {
    // Nothing listens on the free port, so the connection fails before any status exists. The
    // error line then ends in " e:" followed by the error rather than code and reason.
    const std::string url = "http://127.0.0.1:" + std::to_string(stub::free_port()) + "/upload";
    const stub::LogWatch watch(stub::logger_file("api_base"));
    const AsyncPostReply outcome = async_post(url, "abc");
    EXPECT_FALSE(outcome.reply.has_value());
    // With no peer, neither a reply nor a refused reply is produced.
    EXPECT_FALSE(outcome.refused.has_value());
    const auto lines = watch.new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR] api_base - CommonAsyncRequest.Post | url:" + url + " e:"),
              std::string::npos)
        << lines[0];
}

}  // namespace
