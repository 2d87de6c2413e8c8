// Only pictures leave the workspace or enter it, through the real service: the plugins' and the
// kernel's private folders are never read, and files or web replies that are no picture are
// failed reads of that picture while the rest of the document goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_kernel_ial.h"
#include "support/fake_picgo.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDoc = "20240101000000-doc0001";

class PictureCheck : public testing::Test {
  protected:
    void SetUp() override {
        const Json picgo_part = {{"picgo", {{"remote_path", picgo.link_prefix()}}}};
        ASSERT_EQ(env.configure("tk", picgo_part).json["data"]["result"], true);
        stub::write_text(token, R"({"access_token": "the-secret-token"})");
        stub::write_text(env.workspace / "storage/petal/keys.json", R"({"key": "secret"})");
        stub::write_text(env.workspace / "storage/shot.png", stub::png("private"));
        stub::write_text(env.workspace / "notes/readme.png", "plain text, not a picture");
        stub::write_text(good, stub::png("good"));
        fs::create_directories(env.workspace / "assets");
        fs::create_symlink(token, env.workspace / "assets/shortcut.png");
        web.put("/page.png", {"<!DOCTYPE html><html><body>a login page</body></html>"});
        web.put("/cat.png", {stub::png("cat")});
    }

    // The paragraphs of the document: six links that must not be read or sent, then two
    // pictures.
    std::vector<std::pair<std::string, std::string>> links() const {
        return {
            // Relative to the service's working folder, the file system's root.
            {stub::block_id("token"), token.substr(1)},
            {stub::block_id("keys"), env.workspace / "storage/petal/keys.json"},
            {stub::block_id("shot"), env.workspace / "storage/shot.png"},
            {stub::block_id("readme"), env.workspace / "notes/readme.png"},
            {stub::block_id("short"), "assets/shortcut.png"},
            {stub::block_id("page"), web.url("/page.png")},
            {stub::block_id("good"), good},
            {stub::block_id("cat"), web.url("/cat.png")},
        };
    }

    void add_document() {
        env.kernel.reset();
        env.kernel.add_document(kDoc, "旅行");
        for (const auto& [id, link] : links()) {
            env.kernel.add_paragraph(id, kDoc, "![](" + link + ")");
        }
    }

    // Every regular file of the assets folder is a picture.
    void expect_only_pictures_in_assets() const {
        for (const auto& entry : fs::directory_iterator(env.workspace / "assets")) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(stub::read_text(entry.path()).rfind(stub::png(""), 0), 0u)
                    << entry.path();
            }
        }
    }

    stub::FakePicGo picgo;
    stub::FakeWeb web;
    // Started from the root folder, as a user unit starts from the home folder.
    stub::ServiceEnv env{stub::ServiceOptions{.picgo_url = picgo.url(), .cwd = "/"}};
    const std::string token = env.workspace / "plugins/plugin-brimwell/config/token.json";
    const std::string good = env.workspace / "notes/good.png";
};

TEST_F(PictureCheck, PrivateFilesAndNonPicturesAreNeitherReadNorSent) {
    struct Case {
        std::string method;
        int end_point;
        std::vector<std::size_t> changed;  // positions in links() whose paragraph gets a new link
    } cases[] = {
        {"uploadOne", 2, {6, 7}},  // to the upload tool
        {"uploadOne", 3, {6, 7}},  // into the assets folder
        {"saveOne", 3, {7}},       // web pictures into the assets folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " to " + std::to_string(c.end_point));
        add_document();
        picgo.reset();
        const auto reply = env.post("/siyuan/notebooks", {{"token", "tk"},
                                                          {"method", c.method},
                                                          {"notebook_id", kDoc},
                                                          {"end_point", c.end_point}});
        ASSERT_EQ(reply.status, 200) << reply.text;

        const auto all = links();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool changed =
                std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            EXPECT_EQ(env.kernel.markdown(all[i].first) != "![](" + all[i].second + ")", changed)
                << all[i].second;
        }
        for (const std::string& location : picgo.locations()) {
            EXPECT_TRUE(location == good || location == web.url("/cat.png")) << location;
        }
        EXPECT_EQ(picgo.locations().size(), c.end_point == 2 ? 2u : 0u);
        expect_only_pictures_in_assets();
    }

    const std::string log = stub::read_text(env.service->log_dir() + "/file_tools.log");
    for (const std::string& private_file :
         {token.substr(1), env.workspace / "storage/petal/keys.json",
          env.workspace / "storage/shot.png", env.workspace / "assets/shortcut.png"}) {
        EXPECT_NE(log.find("[ERROR] file_tools - async_get_file_data | inside a private folder, "
                           "not read | path:" +
                           private_file),
                  std::string::npos)
            << private_file;
    }
    for (const std::string& source : {env.workspace / "notes/readme.png", web.url("/page.png")}) {
        EXPECT_NE(
            log.find("[ERROR] file_tools - async_get_file_data | not a picture | path:" + source),
            std::string::npos)
            << source;
    }
    EXPECT_EQ(env.all_output().find("the-secret-token"), std::string::npos);
}

}  // namespace
