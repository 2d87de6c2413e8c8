// The picture budget through the service binary, run with a budget far smaller than the document:
// every picture still reaches its end point whole, one larger than the whole budget included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_cloud123.h"
#include "support/fake_picgo.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"
#include "tools/picture_budget.h"

namespace {

const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";
// 65536 bytes, passed to the service through an environment variable; the 300 KiB picture (307200
// bytes) alone exceeds it.
constexpr std::size_t kBudget = 64 * 1024;
constexpr const char* kDoc = "20240101000000-doc0001";

struct Route {
    const char* what;
    const char* method;
    // When this is 0, end_point is left out of the request body, as the saveOne run does.
    int end_point;  // 0: none in the body
    enum { workspace, cloud, picgo } lands;
};

// Ten pictures of 40 KiB and one of 300 KiB: seven times the budget, one alone past it.
std::vector<std::string> pictures() {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) {
        // Each picture is filled with a different letter, 'a' + i, so swapped or mixed-up contents
        // fail the byte comparisons.
        out.push_back(stub::png(std::string(40 * 1024, static_cast<char>('a' + i))));
    }
    out.push_back(stub::png(std::string(300 * 1024, 'z')));
    return out;
}

std::string paragraph_id(std::size_t i) {
    // Keeps two digits: i = 3 gives "p03" and i = 10 gives "p10".
    return stub::block_id((i < 10 ? "p0" : "p") + std::to_string(i));
}

TEST(PictureBudgetRoutes, ADocumentFarLargerThanTheBudgetReachesEveryEndPointWhole) {
    const Route runs[] = {
        {"download into the workspace", "saveOne", 0, Route::workspace},
        {"upload to the workspace", "uploadOne", 3, Route::workspace},
        {"upload to the cloud drive", "uploadOne", 1, Route::cloud},
        {"upload through PicGo", "uploadOne", 2, Route::picgo},
    };
    const std::vector<std::string> bytes = pictures();
    for (const Route& run : runs) {
        SCOPED_TRACE(run.what);
        // Fresh web server, cloud drive, upload tool and service for every run, so no run sees
        // another run's files.
        stub::FakeWeb web;
        stub::FakeCloud123 cloud;
        // One megabyte exceeds every picture, so each cloud upload fits in a single slice.
        cloud.set_slice_size(1 << 20);  // the platform's slices are megabytes
        stub::FakePicGo picgo;
        const std::string budget =
            std::string(kPictureBudgetVariable) + "=" + std::to_string(kBudget);
        stub::ServiceEnv env{stub::ServiceOptions{
            .cloud123_url = cloud.base_url(), .picgo_url = picgo.url(), .env = {budget}}};
        const Json remote = {
            {"cloud_123",
             {{"AK", "ak"}, {"SK", "sk"}, {"dir_id", 42}, {"remote_path", cloud.public_url()}}},
            {"picgo", {{"remote_path", picgo.link_prefix()}}}};
        // The configuration points the cloud drive and the upload tool at this run's endpoints;
        // the test stops if the service rejects it.
        ASSERT_EQ(env.configure("tk", remote).json["data"]["result"], true);
        std::filesystem::create_directories(env.workspace / "assets");
        env.kernel.add_document(kDoc, "旅行");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::string path = "/pic" + std::to_string(i) + ".png";
            web.put(path, {bytes[i]});
            env.kernel.add_paragraph(paragraph_id(i), kDoc, "![](" + web.url(path) + ")");
        }

        Json body = {{"token", "tk"}, {"method", run.method}, {"notebook_id", kDoc}};
        if (run.end_point != 0) {
            body["end_point"] = run.end_point;
        }
        // The exact reply body is required, so a partial failure reported in the message also
        // fails the run.
        ASSERT_EQ(env.post("/siyuan/notebooks", body).text, kOk);

        for (std::size_t i = 0; i < bytes.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string markdown = env.kernel.markdown(paragraph_id(i));
            ASSERT_EQ(markdown.substr(0, 4), "![](");
            // Strips "![](" and the closing ")": for "![](x)" of length 6 this is substr(4, 1),
            // giving "x".
            const std::string link = markdown.substr(4, markdown.size() - 5);
            const std::string name = "旅行_pic" + std::to_string(i) + ".png";
            switch (run.lands) {
                case Route::workspace:
                    EXPECT_EQ(link, "assets/" + name);
                    // A byte-for-byte match shows the picture was saved whole despite the budget.
                    EXPECT_TRUE(stub::read_text(env.workspace / link) == bytes[i]);
                    break;
                case Route::cloud:
                    // Both the stored object and the content fetched through its public link must
                    // equal the original.
                    EXPECT_TRUE(cloud.content_of(name) == bytes[i]);
                    EXPECT_TRUE(stub::fetched(link) == bytes[i]) << link;
                    break;
                case Route::picgo:
                    EXPECT_TRUE(stub::fetched(link) == bytes[i]) << link;
                    break;
            }
        }
    }
}

}  // namespace
