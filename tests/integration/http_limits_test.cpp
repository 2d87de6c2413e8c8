// Limits of outbound exchanges: a peer that never completes the connection, never answers or
// never ends its body ends the exchange with a transport failure, blocking or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/base.h"
#include "pools.h"
#include "support/bad_peer.h"
#include "support/run_to_end.h"
#include "tools/async.h"
#include "tools/net.h"

namespace {

using namespace std::chrono_literals;
using stub::BadPeer;
using testing::ContainsRegex;

// Points the request at the peer's /picture.png with a 500 ms connect limit and a 1 s low-speed
// window, so every bad-peer mode ends within seconds instead of hanging the test.
HttpExchange short_limits(const std::string& url) {
    HttpExchange request;
    request.url = url + "/picture.png";
    request.connect_timeout = 500ms;
    request.low_speed_time = 1s;
    return request;
}

// Runs one exchange on the shared async session and returns only after the coroutine has finished,
// so the async path can be checked with the same assertions as http_blocking.
HttpResult async_perform(const HttpExchange& request) {
    HttpResult result;
    run_to_end([&]() -> Task<void> { result = co_await GetAioSession().perform(request); });
    return result;
}

TEST(HttpLimits, BadPeersEndInATransportFailure) {
    struct Case {
        BadPeer::Mode mode;
        std::size_t max_body;
        const char* failure;
    } cases[] = {
        {BadPeer::Mode::NeverConnects, 0, "[Tt]imeout"},
        {BadPeer::Mode::Stalls, 0, "too slow"},
        {BadPeer::Mode::EndlessBody, 1 << 20, "reply body longer than 1048576 bytes"},
    };
    // Each mode is tried blocking and then async with the same request; only the EndlessBody case
    // sets a body limit (1 << 20 = 1048576 bytes), so it alone expects body_too_long on the async
    // result.
    for (const auto& c : cases) {
        const BadPeer peer(c.mode);
        HttpExchange request = short_limits(peer.base_url());
        request.max_body_bytes = c.max_body;
        const HttpResult blocking = http_blocking(request);
        EXPECT_TRUE(blocking.failed());
        EXPECT_THAT(blocking.error, ContainsRegex(c.failure));
        const HttpResult async = async_perform(request);
        EXPECT_TRUE(async.failed());
        EXPECT_THAT(async.error, ContainsRegex(c.failure));
        EXPECT_EQ(async.body_too_long, c.max_body != 0);
    }
}

// A peer that keeps the exchange alive within the low-speed limit ends at the total limit.
TEST(HttpLimits, AnExchangeEndsAtItsTotalTimeLimit) {
    const BadPeer peer(BadPeer::Mode::Stalls);
    HttpExchange request = short_limits(peer.base_url());
    // Sixty seconds keeps the stalling peer inside the low-speed limit, leaving the 1 s
    // total_timeout as the only way out; the 10 s bound below shows the exchange ended there.
    request.low_speed_time = 60s;
    request.total_timeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    const HttpResult async = async_perform(request);
    EXPECT_TRUE(async.failed());
    EXPECT_THAT(async.error, ContainsRegex("[Tt]imed out"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// An endless body must yield no reply at all rather than a partial one.
TEST(HttpLimits, AnEndlessWebPictureIsNoPicture) {
    const BadPeer peer(BadPeer::Mode::EndlessBody);
    std::optional<AsyncReply> reply;
    run_to_end([&]() -> Task<void> {
        reply = co_await CommonAsyncRequest::Get(peer.base_url() + "/endless.png");
    });
    EXPECT_FALSE(reply.has_value());
}

}  // namespace
