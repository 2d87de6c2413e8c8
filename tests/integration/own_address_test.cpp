// Links in a note never make the real service call itself, and redirects lead only a few steps
// and only to web addresses: each such link is a failed fetch of that picture, and the rest of
// the document goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fake_kernel_ial.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDoc = "20240101000000-doc0001";

std::string redirects(int count, const std::string& target) {
    std::string path;
    for (int i = 0; i < count; ++i) {
        path += "/redirect";
    }
    return path + target;
}

TEST(OwnAddress, LinksToTheServiceItselfAndLongOrForeignRedirectsAreFailedFetches) {
    stub::ServiceEnv env;
    stub::FakeWeb web;
    ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    std::filesystem::create_directories(env.workspace / "assets");
    const std::string self = "127.0.0.1:" + std::to_string(env.service->port());
    const std::string self_name = "localhost:" + std::to_string(env.service->port());
    web.put("/cat.png", {stub::png("cat")});
    web.redirect("/to-self.png", "http://" + self + "/exit");
    web.redirect("/to-file.png", "file:///etc/hostname");
    const std::string own = "e:the service never requests its own address";
    const struct {
        std::string link;
        std::string failure;  // after "url:<link> " in the error line; empty: downloaded
    } cases[] = {
        {"http://" + self + "/exit", own},
        {"http://" + self_name + "/exit", own},
        {"http://[::1]:" + std::to_string(env.service->port()) + "/exit", own},
        {web.url("/to-self.png"), own},
        {web.url(redirects(6, "/cat.png")), "e:Maximum (5) redirects followed"},
        {web.url("/to-file.png"), "e:"},
        {web.url(redirects(5, "/cat.png")), ""},
    };
    env.kernel.add_document(kDoc, "旅行");
    int n = 0;
    for (const auto& c : cases) {
        env.kernel.add_paragraph(stub::block_id("p" + std::to_string(n++)), kDoc,
                                 "![](" + c.link + ")");
    }

    const auto reply = env.post("/siyuan/notebooks",
                                {{"token", "tk"}, {"method", "saveOne"}, {"notebook_id", kDoc}});
    ASSERT_EQ(reply.status, 200) << reply.text;
    std::this_thread::sleep_for(1500ms);  // a stop asked for through /exit comes a second later

    EXPECT_TRUE(env.service->running());
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
    EXPECT_EQ(env.service->stderr_text().find("\"GET /exit"), std::string::npos);
    const std::string log = stub::read_text(env.service->log_dir() + "/api_base.log");
    n = 0;
    for (const auto& c : cases) {
        const std::string markdown = env.kernel.markdown(stub::block_id("p" + std::to_string(n++)));
        EXPECT_EQ(markdown == "![](" + c.link + ")", !c.failure.empty()) << c.link;
        if (!c.failure.empty()) {
            EXPECT_NE(log.find("[ERROR] api_base - async_get_file_data | url:" + c.link + " " +
                               c.failure),
                      std::string::npos)
                << c.link << "\n"
                << log;
        }
    }
}

}  // namespace
