// The request helpers and the shared asynchronous client against a stand-in web server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/base.h"
#include "pools.h"
#include "support/fake_web.h"
#include "support/log_watch.h"
#include "support/run_to_end.h"
#include "support/service_process.h"
#include "tools/async.h"

namespace {

using namespace std::chrono_literals;
using stub::FakeWeb;
using testing::AllOf;
using testing::Eq;
using testing::HasSubstr;
using testing::Matcher;
using testing::StartsWith;

// The second argument is the label that begins the error line logged on failure, as
// "async_get_file_data" does in one case below.
std::optional<AsyncReply> async_get(const std::string& url,
                                    const std::string& from = "CommonAsyncRequest.Get") {
    std::optional<AsyncReply> reply;
    run_to_end([&]() -> Task<void> { reply = co_await CommonAsyncRequest::Get(url, from); });
    return reply;
}

// With any_success false only a 200 is taken, as the 201 case below shows; with true a 201 is
// taken too.
AsyncPostReply send(HttpExchange request, const std::string& from, bool any_success = false) {
    AsyncPostReply outcome;
    run_to_end([&]() -> Task<void> {
        outcome = co_await CommonAsyncRequest::Send(request, from, any_success);
    });
    return outcome;
}

HttpExchange exchange(const std::string& method, const std::string& url,
                      std::optional<std::string> body = std::nullopt, HttpHeaders headers = {}) {
    HttpExchange request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    request.headers = std::move(headers);
    return request;
}

// The messages of the lines the logger "api_base" gained, each with its level.
std::vector<std::string> api_base_lines(const stub::LogWatch& watch) {
    const std::string marker = "] api_base - ";
    std::vector<std::string> messages;
    for (const auto& line : watch.new_lines()) {
        // The level tag is found by searching back from the logger marker, so "… [ERROR] api_base
        // - X | url:u" becomes "[ERROR] X | url:u". Both positions are checked because rfind from
        // npos would search the whole line.
        const auto level_end = line.find(marker);
        const auto level_start = line.rfind('[', level_end);
        if (level_end != std::string::npos && level_start != std::string::npos)
            messages.push_back(line.substr(level_start, level_end - level_start + 1) + " " +
                               line.substr(level_end + marker.size()));
    }
    return messages;
}

// Names must match exactly, case included.
bool has_header(const HttpHeaders& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key == name)
            return true;
    }
    return false;
}

// Byte i is i*7 mod 256; for example, byte 40 is 24. The content therefore varies and includes
// NULs, starting with byte 0.
std::string binary_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 256);
    return bytes;
}

struct RefusalCase {
    std::string name;
    std::function<bool()> call;  // true when the helper returned a result
    Matcher<const std::string&> message;
};

// Each failing call returns no result and adds exactly one api_base line. The line holds the label
// and URL, then either the status with its reason or, for transport errors such as a refused
// connection or an over-long header line, "e:" and the error text.
TEST(HttpHelpers, FailuresGiveNoResultAndOneErrorLine) {
    FakeWeb web;
    // A port that nothing listens on, so connecting fails.
    const std::string refused = "http://127.0.0.1:" + std::to_string(stub::free_port());
    const std::string created = web.url(FakeWeb::kCreated);
    const std::string missing = web.url("/nothing.png");
    const std::string redirected = web.url(std::string(FakeWeb::kRedirectPrefix) + "gone.png");
    const std::string long_header = web.url(FakeWeb::kLongHeader);
    const std::vector<RefusalCase> cases = {
        {"labelled POST 404",
         [&] { return send(exchange("POST", missing, ""), "APIPicGo.upload").reply.has_value(); },
         Eq("[ERROR] APIPicGo.upload | url:" + missing + " code:404 reason:Not Found")},
        {"201 where only 200 is taken",
         [&] {
             return send(exchange("PUT", created, "slice"), "CommonRequest.put").reply.has_value();
         },
         Eq("[ERROR] CommonRequest.put | url:" + created + " code:201 reason:Created")},
        {"redirect to 404", [&] { return async_get(redirected).has_value(); },
         Eq("[ERROR] CommonAsyncRequest.Get | url:" + redirected + " code:404 reason:Not Found")},
        {"PUT refused",
         [&] {
             // Even when any 2xx is accepted, a refused connection gives no result.
             return send(exchange("PUT", refused + "/slice", "slice"), "CommonRequest.put", true)
                 .reply.has_value();
         },
         AllOf(StartsWith("[ERROR] CommonRequest.put | url:" + refused + "/slice e:"),
               HasSubstr("connect"))},
        {"async 201", [&] { return async_get(created).has_value(); },
         Eq("[ERROR] CommonAsyncRequest.Get | url:" + created + " code:201 reason:Created")},
        {"async refused",
         [&] { return async_get(refused + "/a.png", "async_get_file_data").has_value(); },
         AllOf(StartsWith("[ERROR] async_get_file_data | url:" + refused + "/a.png e:"),
               HasSubstr("connect"))},
        {"async over-long header", [&] { return async_get(long_header).has_value(); },
         StartsWith("[ERROR] CommonAsyncRequest.Get | url:" + long_header +
                    " e:reply header line longer than 81960 bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stub::LogWatch watch(stub::logger_file("api_base"));
        EXPECT_FALSE(c.call());
        const auto lines = api_base_lines(watch);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], c.message);
    }
}

// Both helpers return the last reply after a redirect, with a gzip body given back as the plain
// text, and log nothing.
TEST(HttpHelpers, TheFinalWholeReplyIsReturned) {
    FakeWeb web;
    const std::string picture = binary_bytes(300000);
    const std::string text(50000, 'z');
    web.put("/pic.png", {.body = picture});
    web.put("/zipped.txt", {.body = text, .gzip = true});
    struct Case {
        std::string path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/pic.png", picture},
        {std::string(FakeWeb::kRedirectPrefix) + "pic.png", picture},
        {"/zipped.txt", text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const stub::LogWatch watch(stub::logger_file("api_base"));
        const auto got = async_get(web.url(c.path));
        const auto sent = send(exchange("GET", web.url(c.path)), "APICloud123.upload_file").reply;
        ASSERT_TRUE(got);
        ASSERT_TRUE(sent);
        for (const auto& reply : {*got, *sent}) {
            EXPECT_EQ(reply.read(), c.body);
            // Headers of the redirect itself are gone; those of the final reply are there.
            EXPECT_FALSE(has_header(reply.headers, "Location"));
            EXPECT_TRUE(has_header(reply.headers, "Content-Type"));
            EXPECT_EQ(reply.reason, "OK");
        }
        EXPECT_TRUE(api_base_lines(watch).empty());
    }
}

// The fake server records each request. The POST keeps its headers in the order given plus a
// user-agent, the PUT carries the 2 MiB slice byte for byte, and the GET carries the encoded
// query.
TEST(HttpHelpers, RequestsCarryMethodHeadersParamsAndBodyAsGiven) {
    FakeWeb web;
    web.put("/api", {.body = R"({"code":0})"});
    const std::string slice = binary_bytes(2 * 1024 * 1024);
    const HttpHeaders headers = {{"Platform", "open_platform"}, {"Authorization", "Bearer t"}};

    const auto posted =
        send(exchange("POST", web.url("/api"), R"({"名": 1})", headers), "APICloud123.create");
    ASSERT_TRUE(posted.reply);
    EXPECT_EQ(Json::parse(posted.reply->read())["code"], 0);
    EXPECT_TRUE(send(exchange("PUT", web.url("/api"), slice), "CommonRequest.put", true).reply);
    // Parameters keep their order, and space, "&", "=" and "/" are percent-encoded, so "a&b=c/d"
    // becomes "a%26b%3Dc%2Fd". Non-ASCII text is encoded from its UTF-8 bytes.
    const std::string listed = url_with_params(
        web.url("/api"), {{"parentFileId", "0"}, {"search data", "a&b=c/d"}, {"名", "é"}});
    EXPECT_TRUE(send(exchange("GET", listed), "APICloud123.list").reply);

    const auto seen = web.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"({"名": 1})");
    EXPECT_THAT(seen[0].header_names,
                testing::IsSupersetOf({"platform", "authorization", "user-agent"}));
    const auto position = [&](const std::string& name) {
        return std::find(seen[0].header_names.begin(), seen[0].header_names.end(), name);
    };
    EXPECT_LT(position("platform"), position("authorization"));
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_TRUE(seen[1].body == slice);
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_EQ(seen[2].query, "parentFileId=0&search%20data=a%26b%3Dc%2Fd&%E5%90%8D=%C3%A9");
    // No request gets a content-type or expect header added, and each carries the same fixed
    // user-agent.
    for (const auto& request : seen) {
        SCOPED_TRACE(request.method);
        EXPECT_FALSE(request.has_header("content-type"));
        EXPECT_FALSE(request.has_header("expect"));
        EXPECT_EQ(request.header("user-agent"), "brimwell-server");
    }
}

// With any_success true a 201 comes back as a result keeping its status, and no error is logged.
TEST(HttpHelpers, AnyTwoHundredIsTakenWhenTheCallerSaysSo) {
    FakeWeb web;
    const stub::LogWatch watch(stub::logger_file("api_base"));
    const auto stored =
        send(exchange("PUT", web.url(FakeWeb::kCreated), "slice"), "CommonRequest.put", true);
    ASSERT_TRUE(stored.reply);
    EXPECT_EQ(stored.reply->status, 201);
    EXPECT_TRUE(api_base_lines(watch).empty());
}

// The status arrives before the body breaks, so Get still returns a reply. The failure surfaces
// only when read() pulls the body.
TEST(HttpHelpers, AsyncBodyBrokenOffAfterStatus200FailsOnRead) {
    FakeWeb web;
    const auto reply = async_get(web.url(FakeWeb::kBrokenBody));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_THROW(reply->read(), std::runtime_error);
}

TEST(HttpHelpers, AsyncGetsWaitSideBySideWithoutHoldingTheLoop) {
    FakeWeb web;
    constexpr int kCount = 20;
    std::vector<std::string> expected;
    // Delays are (20 - i) * 100 ms, so request 0 waits 2000 ms and request 19 only 100 ms.
    // expected runs from "19" down to "0", an order seen only when all waits overlap; one at a
    // time would finish "0" first.
    for (int i = 0; i < kCount; ++i) {
        // Later requests are answered sooner, so they can only finish first if all wait at once.
        web.put("/slow/" + std::to_string(i),
                {.body = std::to_string(i), .delay = (kCount - i) * 100ms});
        expected.insert(expected.begin(), std::to_string(i));
    }
    std::vector<std::string> finished;
    run_to_end([&]() -> Task<void> {
        std::vector<std::function<Task<void>()>> jobs;
        for (int i = 0; i < kCount; ++i) {
            jobs.push_back([&, i]() -> Task<void> {
                const auto reply =
                    co_await CommonAsyncRequest::Get(web.url("/slow/" + std::to_string(i)));
                finished.push_back(reply ? reply->read() : "failed");
            });
        }
        co_await run_all(std::move(jobs));
    });
    EXPECT_EQ(finished, expected);
}

TEST(HttpHelpers, CloseEndsTransfersInFlightAndRefusesLaterOnes) {
    FakeWeb web;
    web.put("/stalled.png", {.body = "late", .delay = 60s});
    // The client is built on the shared event loop, so run_to_end drives its transfers.
    CurlMulti client(event_loop());
    HttpExchange request;
    request.url = web.url("/stalled.png");
    HttpResult in_flight;
    HttpResult after_close;
    run_to_end([&]() -> Task<void> {
        std::vector<std::function<Task<void>()>> jobs;
        jobs.push_back([&]() -> Task<void> { in_flight = co_await client.perform(request); });
        // This job polls every 10 ms until the server has seen the request, so close() hits a
        // transfer already in flight rather than one not yet sent.
        jobs.push_back([&]() -> Task<void> {
            while (web.requests().empty())
                co_await async_sleep(10ms);
            client.close();
        });
        co_await run_all(std::move(jobs));
        after_close = co_await client.perform(request);
    });
    EXPECT_TRUE(in_flight.failed());
    EXPECT_NE(in_flight.body, "late");
    // After close, perform fails without reaching the server, which still counts one request.
    EXPECT_TRUE(after_close.failed());
    EXPECT_EQ(web.requests().size(), 1u);
}

// A stub server's port counts as in use under both host names, and an unused port does not.
TEST(HttpHelpers, PortProbeTellsAListeningPortFromAFreeOne) {
    stub::StubServer listening([](const stub::Request&) { return stub::Response{}; });
    EXPECT_TRUE(is_port_in_use(listening.port(), "127.0.0.1"));
    EXPECT_TRUE(is_port_in_use(listening.port(), "localhost"));
    EXPECT_FALSE(is_port_in_use(stub::free_port(), "127.0.0.1"));
}

}  // namespace
