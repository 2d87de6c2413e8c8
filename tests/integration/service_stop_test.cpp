#include <gtest/gtest.h>

#include <csignal>

#include "support/service_env.h"

namespace {

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// A service manager stops the service with SIGTERM; it must end as after Ctrl-C.
TEST(ServiceStop, TerminationEndsLikeAnInterrupt) {
    for (int signal : {SIGINT, SIGTERM}) {
        stub::ServiceEnv env;
        ASSERT_EQ(env.post("/", Json::object()).status, 200);  // keeps a connection open
        EXPECT_EQ(env.service->signal_and_wait(signal), 0) << signal;
        const std::string console = env.service->stderr_text();
        EXPECT_EQ(count(console, "ERROR:root:plugin-brimwell-background-server-exit\n"), 1u)
            << signal << "\n"
            << console;
        EXPECT_EQ(console.find("Exception"), std::string::npos) << console;
    }
}

}  // namespace
