// The real service fed pictures without end: web replies that never end or inflate without
// bound fail cleanly, memory running out while a reply arrives ends that fetch alone, and devices
// and pipes are never read. The service goes on serving.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/bad_peer.h"
#include "support/fake_cloud123.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/sanitizer.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;

// The address space the process `pid` has mapped, in bytes.
rlim_t mapped_bytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmSize:") {
            rlim_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

constexpr const char* kDoc = "20240101000000-doc0001";
constexpr const char* kParagraph = "20240101000000-para001";

class BoundedInput : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
        env.kernel.add_document(kDoc, "旅行");
    }

    // Moves the document's web pictures; a reply that takes seconds to come counts as none.
    long transfer(const std::string& method, int end_point) const {
        HttpExchange request;
        request.method = "POST";
        request.url = env.service->url("/siyuan/notebooks");
        request.headers = {{"Content-Type", "application/json"}};
        request.body = Json{
            {"token", "tk"},
            {"method", method},
            {"notebook_id", kDoc},
            {"end_point",
             end_point}}.dump();
        request.low_speed_time = 20s;
        return http_blocking(request).status;
    }
    // Downloads them: each streams to the disk as it arrives.
    long save_one() const { return transfer("saveOne", 3); }
    // Uploads them to the cloud drive, which needs each web picture's bytes in memory.
    long upload_to_cloud() const { return transfer("uploadOne", 1); }

    bool assets_empty() const {
        const std::string assets = env.workspace / "assets";
        return !std::filesystem::exists(assets) || std::filesystem::is_empty(assets);
    }

    stub::FakeCloud123 cloud;
    stub::ServiceEnv env{{.cloud123_url = cloud.base_url()}};
};

TEST_F(BoundedInput, WebPicturesOverTheBoundAreNoPictures) {
    stub::BadPeer endless(stub::BadPeer::Mode::EndlessBody);
    stub::FakeWeb web;
    // About 300 KiB on the wire, 300 MiB once inflated.
    web.put("/bomb.png", {std::string(300u << 20, '\0'), {}, true});
    for (const std::string& link : {endless.base_url() + "/endless.png", web.url("/bomb.png")}) {
        env.kernel.reset();
        env.kernel.add_document(kDoc, "旅行");
        env.kernel.add_paragraph(kParagraph, kDoc, "![](" + link + ")");
        EXPECT_EQ(save_one(), 200) << link;
        EXPECT_EQ(env.kernel.markdown(kParagraph), "![](" + link + ")");
        EXPECT_TRUE(assets_empty()) << link;
        const std::string api_log = stub::read_text(env.service->log_dir() + "/api_base.log");
        EXPECT_NE(api_log.find("async_get_file_data | url:" + link +
                               " e:reply body longer than 268435456 bytes"),
                  std::string::npos)
            << link;
        EXPECT_EQ(env.post("/", Json::object()).status, 200) << link;
    }
}

// Under an address-space limit the reply body cannot grow: the allocation fails inside the HTTP
// client's own callback, which must end that fetch alone instead of the process.
TEST_F(BoundedInput, MemoryRunningOutWhileAReplyArrivesEndsOnlyThatFetch) {
#ifdef BRIMWELL_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer's allocator does not heed an address-space limit";
#endif
    stub::FakeWeb web;
    web.put("/small.png", {stub::png("small")});
    // About 100 KiB on the wire, 100 MiB once inflated.
    web.put("/big.png", {stub::png(std::string(100u << 20, '\0')), {}, true});
    std::filesystem::create_directories(env.workspace / "assets");
    const Json cloud_part = {
        {"cloud_123",
         {{"AK", "ak"}, {"SK", "sk"}, {"dir_id", 42}, {"remote_path", cloud.public_url()}}}};
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    // A first upload brings up the service's threads and their memory before the limit.
    env.kernel.add_paragraph(kParagraph, kDoc, "![](" + web.url("/small.png") + ")");
    ASSERT_EQ(upload_to_cloud(), 200);
    const rlim_t mapped = mapped_bytes(env.service->pid());
    ASSERT_GT(mapped, 0u);
    const rlimit limit{mapped + (48u << 20), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(env.service->pid(), RLIMIT_AS, &limit, nullptr), 0);

    const std::string link = web.url("/big.png");
    env.kernel.reset();
    env.kernel.add_document(kDoc, "旅行");
    env.kernel.add_paragraph(kParagraph, kDoc, "![](" + link + ")");
    EXPECT_EQ(upload_to_cloud(), 200);

    EXPECT_TRUE(env.service->running());
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
    EXPECT_EQ(env.kernel.markdown(kParagraph), "![](" + link + ")");
    const std::string api_log = stub::read_text(env.service->log_dir() + "/api_base.log");
    EXPECT_NE(api_log.find("async_get_file_data | url:" + link +
                           " e:a transfer callback failed: std::bad_alloc"),
              std::string::npos)
        << api_log;
}

TEST_F(BoundedInput, DevicesAndPipesEndTheRequestUnread) {
    const std::string fifo = env.home / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        env.kernel.reset();
        env.kernel.add_document(kDoc, "旅行");
        env.kernel.add_paragraph(kParagraph, kDoc, "![](" + path + ")");
        EXPECT_EQ(save_one(), 500) << path;
        EXPECT_EQ(env.post("/", Json::object()).status, 200) << path;
    }
}

}  // namespace
