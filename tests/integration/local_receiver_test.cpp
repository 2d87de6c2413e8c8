// Pictures written into the workspace's assets folder through the real service: a name that
// holds another picture or a link is never overwritten, the search for a free name ends, and a
// failed write leaves no partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using stub::png;
using stub::ServiceEnv;

const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

// The id of the one paragraph of the document `doc` ("20240101000000-docNNNN").
std::string paragraph_of(const std::string& doc) {
    return doc.substr(0, 15) + "par" + doc.substr(18);
}

class LocalReceiver : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
        std::filesystem::create_directories(env.workspace / "assets");
    }

    // A new document titled 旅行 whose paragraph shows the web picture at `path`, downloaded.
    stub::JsonReply download(const std::string& doc, const std::string& path) {
        env.kernel.add_document(doc, "旅行");
        env.kernel.add_paragraph(paragraph_of(doc), doc, "![](" + web.url(path) + ")");
        return env.post("/siyuan/notebooks",
                        {{"token", "tk"}, {"method", "saveOne"}, {"notebook_id", doc}});
    }

    // A fresh service process: the name record starts empty again.
    void restart() {
        env.service.reset();
        env.service = std::make_unique<stub::ServiceProcess>(
            stub::ServiceOptions{.home = env.home.path(), .siyuan_url = env.kernel.base_url()});
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    }

    std::string asset(const std::string& name) const {
        return stub::read_text(env.workspace / ("assets/" + name));
    }
    std::string record(const std::string& doc) const {
        return env.kernel.attrs(doc)["custom-record"].get<std::string>();
    }
    std::size_t asset_count() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(env.workspace / "assets")) {
            count += entry.is_regular_file();
        }
        return count;
    }

    ServiceEnv env;
    stub::FakeWeb web;
};

TEST_F(LocalReceiver, APictureNeverOverwritesAnotherOfTheSameName) {
    web.put("/one/photo.png", {png("first picture")});
    web.put("/two/photo.png", {png("second picture")});
    ASSERT_EQ(download("20240101000000-doc0001", "/one/photo.png").text, kOk);
    restart();

    ASSERT_EQ(download("20240101000000-doc0002", "/two/photo.png").text, kOk);

    EXPECT_EQ(asset("旅行_photo.png"), png("first picture"));
    EXPECT_EQ(asset("旅行_photo-1.png"), png("second picture"));
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0001")),
              "![](assets/旅行_photo.png)");
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0002")),
              "![](assets/旅行_photo-1.png)");
    EXPECT_EQ(record("20240101000000-doc0002"),
              R"({"20240101000000-par0002": "assets/旅行_photo-1.png"})");
    const std::string assets = env.workspace / "assets/";
    EXPECT_NE(
        env.all_output().find(
            "[WARNING] interface_local - ISiyuan.receive | 同名图片内容不同, 另存为新文件名 | "
            "filename:旅行_photo.png new_filename:旅行_photo-1.png img_url:" +
            web.url("/two/photo.png") + " save_path:" + assets + "旅行_photo-1.png"),
        std::string::npos);

    // After another restart: the same second picture reuses its name, a third takes the next.
    restart();
    web.put("/three/photo.png", {png("third picture")});
    ASSERT_EQ(download("20240101000000-doc0003", "/two/photo.png").text, kOk);
    ASSERT_EQ(download("20240101000000-doc0004", "/three/photo.png").text, kOk);
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0003")),
              "![](assets/旅行_photo-1.png)");
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0004")),
              "![](assets/旅行_photo-2.png)");
    EXPECT_EQ(asset("旅行_photo.png"), png("first picture"));
    EXPECT_EQ(asset("旅行_photo-1.png"), png("second picture"));
    EXPECT_EQ(asset("旅行_photo-2.png"), png("third picture"));
    EXPECT_EQ(asset_count(), 3u);
}

// Writes past the file-size limit fail as on a full disk: the request fails and the assets
// folder holds no part of the picture, under its name or any other.
TEST_F(LocalReceiver, AFailedWriteLeavesNoPartialPicture) {
    env.service.reset();
    env.service = std::make_unique<stub::ServiceProcess>(
        stub::ServiceOptions{.home = env.home.path(),
                             .siyuan_url = env.kernel.base_url(),
                             .file_size_limit = 64 * 1024});
    ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    stub::write_text(env.workspace / "assets/kept.png", "kept");
    web.put("/big/photo.png", {png(std::string(200 * 1024, 'x'))});

    EXPECT_EQ(download("20240101000000-doc0001", "/big/photo.png").status, 500);

    EXPECT_EQ(asset_count(), 1u);
    EXPECT_EQ(asset("kept.png"), "kept");
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0001")),
              "![](" + web.url("/big/photo.png") + ")");
}

// A link under the chosen name is a taken name, whether its target exists or not; after 10,000
// taken names the picture is given up with an error line, and the request goes on.
TEST_F(LocalReceiver, LinksAreTakenNamesAndTheSearchForAFreeNameEnds) {
    const std::string assets = env.workspace / "assets/";
    std::filesystem::create_symlink(assets + "gone.png", assets + "旅行_photo.png");
    web.put("/one/photo.png", {png("first picture")});
    ASSERT_EQ(download("20240101000000-doc0001", "/one/photo.png").text, kOk);
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0001")),
              "![](assets/旅行_photo-1.png)");
    EXPECT_EQ(asset("旅行_photo-1.png"), png("first picture"));
    EXPECT_TRUE(std::filesystem::is_symlink(assets + "旅行_photo.png"));

    for (int number = 0; number < 10000; ++number) {
        const std::string suffix = number == 0 ? "" : "-" + std::to_string(number);
        std::filesystem::create_symlink(assets + "gone.png",
                                        assets + "旅行_scene" + suffix + ".png");
    }
    web.put("/two/scene.png", {png("second picture")});
    ASSERT_EQ(download("20240101000000-doc0002", "/two/scene.png").text, kOk);
    EXPECT_EQ(env.kernel.markdown(paragraph_of("20240101000000-doc0002")),
              "![](" + web.url("/two/scene.png") + ")");
    EXPECT_EQ(asset_count(), 1u);
    EXPECT_NE(env.all_output().find("[ERROR] interface_local - ISiyuan.receive | no free name "
                                    "after 10000 names, picture not saved | img_url:" +
                                    web.url("/two/scene.png") + " filename:旅行_scene.png"),
              std::string::npos);
}

}  // namespace
