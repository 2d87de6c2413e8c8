// Names and tokens that would cut paths short or inject header lines, and names with spaces,
// through the real service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using namespace std::string_literals;

constexpr const char* kDoc = "20240101000000-doc0001";
constexpr const char* kParagraph = "20240101000000-para001";
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

// Each test gets a service configured with token "tk", an assets folder in its workspace and a web
// picture at /sea.png.
class HostileNames : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
        std::filesystem::create_directories(env.workspace / "assets");
        web.put("/sea.png", {stub::png("sea-bytes")});
    }

    stub::JsonReply notebooks(const std::string& method) const {
        return env.post("/siyuan/notebooks",
                        {{"token", "tk"}, {"method", method}, {"notebook_id", kDoc}});
    }

    // A document of that title whose one paragraph shows the web picture.
    void document(const std::string& title) {
        // Clearing the kernel first leaves exactly one document and paragraph, so a loop can reuse
        // kDoc and kParagraph for each title.
        env.kernel.reset();
        env.kernel.add_document(kDoc, title);
        env.kernel.add_paragraph(kParagraph, kDoc, "![](" + web.url("/sea.png") + ")");
    }

    stub::ServiceEnv env;
    stub::FakeWeb web;
};

TEST_F(HostileNames, ControlCharactersAndSlashesOfTitlesNeverReachAPath) {
    // A NUL would cut the saved path short at "assets/a", overwriting that asset.
    stub::write_text(env.workspace / "assets/a", "another asset");
    // The saved name is the cleaned title, "_", then the picture's name. NUL, newline and DEL are
    // dropped, and a slash becomes "_". The first two titles give the same name, so assets ends
    // with 4 entries: "a", "ab_sea.png", "a_sea.png" and "a_b_sea.png".
    const std::pair<std::string, std::string> cases[] = {{"a\0b"s, "ab_sea.png"},
                                                         {"a\nb", "ab_sea.png"},
                                                         {"a\x7f", "a_sea.png"},
                                                         {"a/b", "a_b_sea.png"}};
    for (const auto& [title, name] : cases) {
        document(title);
        EXPECT_EQ(notebooks("saveOne").text, kOk);
        EXPECT_EQ(env.kernel.markdown(kParagraph), "![](assets/" + name + ")");
        EXPECT_EQ(stub::read_text(env.workspace / ("assets/" + name)), stub::png("sea-bytes"));
    }
    EXPECT_EQ(stub::read_text(env.workspace / "assets/a"), "another asset");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.workspace / "assets"),
                            std::filesystem::directory_iterator()),
              4);
}

// The link written into the paragraph keeps the raw space. reloadInfo then records the path with
// the space as %20 and the file name with the raw space.
TEST_F(HostileNames, ATitleWithASpaceGivesALinkThatLaterOperationsRead) {
    document("A B");
    EXPECT_EQ(notebooks("saveOne").text, kOk);
    EXPECT_EQ(env.kernel.markdown(kParagraph), "![](assets/A B_sea.png)");
    EXPECT_EQ(stub::read_text(env.workspace / "assets/A B_sea.png"), stub::png("sea-bytes"));
    EXPECT_EQ(notebooks("reloadInfo").text, kOk);
    const Json cache = Json::parse(
        stub::read_text(env.workspace / "plugins/plugin-brimwell/config/record/siyuan.json"));
    EXPECT_EQ(cache[kParagraph]["ori_image_path"], "assets/A%20B_sea.png");
    EXPECT_EQ(cache[kParagraph]["filename"], "A B_sea.png");
}

TEST_F(HostileNames, ATokenWithControlCharactersIsRefused) {
    // A token holding CR LF, NUL, tab or U+0085 each gets a 422 whose first error points at
    // body.siyuan.token.
    for (const std::string& token : {"tk\r\nX-Injected: 1"s, "tk\0"s, "tk\t"s, "tk\u0085"s}) {
        const auto reply = env.post(
            "/config", {{"siyuan", {{"token", token}, {"data_dir", env.workspace.path()}}}});
        EXPECT_EQ(reply.status, 422);
        EXPECT_EQ(reply.json["detail"][0]["loc"], Json({"body", "siyuan", "token"}));
    }
    // No such token was stored, so the guarded route answers as for any unknown token.
    const auto guarded =
        env.post("/siyuan/notebooks",
                 {{"token", "tk\r\nX-Injected: 1"}, {"method", "saveOne"}, {"notebook_id", kDoc}});
    EXPECT_EQ(guarded.json, Json({{"detail", "token 不存在"}}));
}

}  // namespace
