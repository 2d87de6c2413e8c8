// The limits of an exchange with the cloud drive's platform.
#include <gtest/gtest.h>

#include <chrono>

#include "api/cloud123.h"

namespace {

using namespace std::chrono_literals;

TEST(PlatformExchange, TheTimeLimitGrowsWithTheBytesMovedAndTheReplyIsBounded) {
    const struct {
        std::size_t bytes;
        std::chrono::milliseconds total;
    } cases[] = {
        {0, 60s},
        {64 * 1024, 61s},
        {96 * 1024, 61500ms},
        {16 << 20, 316s},
    };
    // The time limit is 60 s plus 1 s for each 64 KiB moved: 96 KiB adds 1.5 s, and 16 MiB is 256
    // blocks, so 316 s in all. Replies are capped at 1 MiB unless a fourth argument sets the cap,
    // as in the last check.
    for (const auto& c : cases) {
        const HttpExchange request = platform_exchange("PUT", "https://x.example/s", c.bytes);
        EXPECT_EQ(request.total_timeout, c.total) << c.bytes;
        EXPECT_EQ(request.max_body_bytes, std::size_t{1} << 20) << c.bytes;
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.url, "https://x.example/s");
    }
    EXPECT_EQ(platform_exchange("GET", "https://x.example/a.png", 100, 101).max_body_bytes, 101u);
}

}  // namespace
