// The real service against a kernel that takes connections and never answers: the request ends
// by the low-speed limit, and the service stops promptly on GET /exit or an interrupt even while
// a request waits on the kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/bad_peer.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;
using stub::BadPeer;
using stub::ServiceEnv;

bool ends_within(stub::ServiceProcess& service, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (service.running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class StalledKernel : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(env.configure("tk").json["data"]["result"], true); }

    // A document download: its first step is an asynchronous kernel query. This client waits
    // longer than the service does.
    long download() const {
        HttpExchange request;
        request.method = "POST";
        request.url = env.service->url("/siyuan/notebooks");
        request.headers = {{"Content-Type", "application/json"}};
        request.body = Json{
            {"token", "tk"},
            {"method", "saveOne"},
            {"notebook_id", "20240101000000-doc0001"},
            {"end_point",
             3}}.dump();
        request.low_speed_time = std::chrono::seconds(180);
        return http_blocking(request).status;
    }

    const std::string exit_line = "ERROR:root:plugin-brimwell-background-server-exit";
    BadPeer kernel{BadPeer::Mode::Stalls};
    ServiceEnv env{{.siyuan_url = kernel.base_url()}};
};

TEST_F(StalledKernel, ExitEndsTheServiceWhileARequestWaitsOnTheKernel) {
    std::thread waiting([this] { download(); });
    ASSERT_TRUE(kernel.wait_for_connections(1, 10s));
    EXPECT_EQ(env.get("/exit").text, R"({"data":{"message":"Goodbye"}})");
    // One second before the interrupt, then two at most.
    EXPECT_TRUE(ends_within(*env.service, 4s));
    EXPECT_EQ(env.service->wait_exit(), 0);
    EXPECT_NE(env.service->stderr_text().find(exit_line), std::string::npos);
    waiting.join();
}

TEST_F(StalledKernel, InterruptEndsTheServiceWhileABlockingCallHoldsTheLoop) {
    // Another workspace: the refusal toast is a blocking kernel call.
    std::thread waiting([this] {
        env.post("/config", {{"siyuan", {{"token", "tk2"}, {"data_dir", env.home.path()}}}});
    });
    ASSERT_TRUE(kernel.wait_for_connections(1, 10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(env.service->interrupt_and_wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_NE(env.service->stderr_text().find(exit_line), std::string::npos);
    waiting.join();
}

TEST_F(StalledKernel, ASilentKernelEndsTheRequestByTheLowSpeedLimit) {
    EXPECT_EQ(download(), 500);  // after about a minute
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
    EXPECT_TRUE(env.service->running());
}

}  // namespace
