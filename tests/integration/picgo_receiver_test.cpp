// The upload tool's receiver in-process, against the shared stand-in endpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/picgo.h"
#include "interface/remote_picgo.h"
#include "support/fake_picgo.h"
#include "support/log_watch.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"

namespace {

using namespace std::chrono_literals;
using stub::PicGoFailure;

// Only path and type are set; the default type makes a workspace file, and WEB makes a web
// address.
AssetInfoPtr asset_at(const std::string& path, ResourceType type = ResourceType::SIYUAN) {
    auto info = std::make_shared<DataBaseResourceInfo>();
    info->path = path;
    info->type = type;
    return info;
}

// Takes a copy and sorts it, so comparisons ignore the order in which parallel uploads reached the
// receiver.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

class PicGoReceiver : public testing::Test {
  protected:
    // The upload tool's receiver and the kernel are process-wide and outlive a test, so both are
    // cleared before each one.
    void SetUp() override {
        picgo.reset();
        stub::fresh_process_kernel();
    }

    // run_to_end drives the coroutine until it finishes, and links is captured by reference; the
    // map is keyed by each asset's position in the input.
    std::map<int, std::string> receive_database(const AssetMap& assets) {
        std::map<int, std::string> links;
        run_to_end([&]() -> Task<void> {
            links = co_await ICloudPicGo::instance().receive_database(assets, LogLevel::info);
        });
        return links;
    }

    // A reference to the process-wide instance, so a failure set in one test would carry into the
    // next without the reset in SetUp.
    stub::FakePicGo& picgo = stub::process_picgo();
};

TEST_F(PicGoReceiver, DatabaseAssetsAreAllSentAndFailuresAreLeftOut) {
    stub::LogWatch log(stub::logger_file("interface_remote"));
    // The second asset is refused, so key 3 is missing from the links, yet its location is still
    // recorded because it was sent.
    picgo.fail("/ws/assets/二.png", PicGoFailure::Refused);
    const AssetMap assets = {{0, asset_at("/ws/assets/一.png")},
                             {3, asset_at("/ws/assets/二.png")},
                             {5, asset_at("http://pics.example/三.png", ResourceType::WEB)}};
    std::map<int, std::string> links = receive_database(assets);
    EXPECT_EQ(links,
              (std::map<int, std::string>{{0, picgo.link_for("/ws/assets/一.png")},
                                          {5, picgo.link_for("http://pics.example/三.png")}}));
    EXPECT_EQ(sorted(picgo.locations()),
              sorted({"/ws/assets/一.png", "/ws/assets/二.png", "http://pics.example/三.png"}));
    // One line of JSON, non-ASCII as escapes, and no header of ours.
    for (const auto& request : picgo.requests()) {
        if (request.body.find("\\u4e00") != std::string::npos) {
            EXPECT_EQ(request.body, R"({"list": ["/ws/assets/\u4e00.png"]})");
        }
        EXPECT_FALSE(request.has_header("content-type"));
    }
    EXPECT_TRUE(stub::process_kernel().toasts().empty());
    // One success line per link, in the order the uploads ended.
    const auto success = log.matching("ICloudPicGo.receive | 上传成功");
    ASSERT_EQ(success.size(), 2u);
    // any_of is used because the success lines follow the order in which uploads ended, which
    // changes from run to run.
    const std::string line = "[INFO] interface_remote - ICloudPicGo.receive | 上传成功 | new_path:";
    for (const int position : {0, 5}) {
        EXPECT_TRUE(std::any_of(success.begin(), success.end(), [&](const std::string& l) {
            return l.ends_with(line + links[position]);
        })) << links[position];
    }
}

TEST_F(PicGoReceiver, UploadsGoSideBySideFourAtATime) {
    // Each answer waits 400 ms, so nine uploads overlap, and the peak count shows the cap was
    // reached.
    picgo.answer_after(400ms);
    AssetMap assets;
    std::map<int, std::string> expected;
    for (int i = 0; i < 9; ++i) {
        const std::string path = "/ws/assets/p" + std::to_string(i) + ".png";
        assets[i] = asset_at(path);
        expected[i] = picgo.link_for(path);
    }
    EXPECT_EQ(receive_database(assets), expected);
    EXPECT_EQ(picgo.most_side_by_side(), APIPicGo::max_side_by_side);
}

TEST_F(PicGoReceiver, AFileGoesByItsAbsolutePathAWebPictureByItsAddress) {
    struct Case {
        std::string true_file_path;
        ResourceType typ;
        std::string sent;
    };
    // Relative paths are resolved against the working folder, so assets/b.png becomes here +
    // "/assets/b.png".
    const std::string here = std::filesystem::current_path().string();
    const Case cases[] = {
        {"/ws/assets/a.png", ResourceType::SIYUAN, "/ws/assets/a.png"},
        {"assets/b.png", ResourceType::SIYUAN, here + "/assets/b.png"},
        {"pics/c.png", ResourceType::LOCAL, here + "/pics/c.png"},
        {"http://pics.example/d.png", ResourceType::WEB, "http://pics.example/d.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.true_file_path);
        // Cleared for each case, so locations hold only this case's single request.
        picgo.reset();
        // The markdown link x.png plays no part; what gets sent comes from true_file_path and typ
        // alone.
        auto resource = std::make_shared<SiyuanBlockResource>(
            Json{{"id", "p1"}, {"markdown", "![](x.png)"}, {"title", nullptr}});
        resource->true_file_path = c.true_file_path;
        resource->typ = c.typ;
        std::optional<std::string> link;
        run_to_end([&]() -> Task<void> {
            link = co_await ICloudPicGo::instance().receive(resource, LogLevel::info);
        });
        EXPECT_EQ(link, picgo.link_for(c.sent));
        EXPECT_EQ(picgo.locations(), std::vector<std::string>{c.sent});
    }
}

TEST_F(PicGoReceiver, EachFailedUploadLogsItsLinesAndGivesNoLink) {
    struct Case {
        PicGoFailure how;
        std::string api_line;   // on api_remote
        std::string base_line;  // on api_base, or empty
    };
    // Refused and Status500 both expect a code 500 line on api_base; NotJson expects none.
    const std::string refused_500 =
        "[ERROR] api_base - CommonRequest.Post | url:" + picgo.url() + " code:500";
    const Case cases[] = {
        {PicGoFailure::Refused,
         std::string("[ERROR] api_remote - 上传失败 | pic_path:/x.png err:") +
             stub::FakePicGo::kRefusal,
         refused_500},
        {PicGoFailure::NotJson, "[ERROR] api_remote - 上传失败 | pic_path:/x.png err:", ""},
        {PicGoFailure::Status500, "[ERROR] api_remote - 上传失败 | pic_path:/x.png err:no reply",
         refused_500},
    };
    for (const auto& c : cases) {
        picgo.fail("/x.png", c.how);
        // The watchers are opened after fail is set, so new_lines holds only the lines of this
        // case.
        stub::LogWatch api(stub::logger_file("api_remote"));
        stub::LogWatch base(stub::logger_file("api_base"));
        // Starts as "unset", so an empty value afterwards proves that the call cleared it.
        std::optional<std::string> link{"unset"};
        run_to_end([&]() -> Task<void> {
            link = co_await ICloudPicGo::_receive("/x.png", LogLevel::info);
        });
        EXPECT_FALSE(link.has_value());
        const auto api_lines = api.new_lines();
        ASSERT_EQ(api_lines.size(), 1u);
        // For NotJson the text after err: is not fixed, so only the prefix is searched for; the
        // other cases must end with the exact line.
        if (c.how == PicGoFailure::NotJson) {
            EXPECT_NE(api_lines[0].find(c.api_line), std::string::npos) << api_lines[0];
        } else {
            EXPECT_TRUE(api_lines[0].ends_with(c.api_line)) << api_lines[0];
        }
        const auto base_lines = base.new_lines();
        ASSERT_EQ(base_lines.size(), c.base_line.empty() ? 0u : 1u);
        if (!c.base_line.empty()) {
            EXPECT_NE(base_lines[0].find(c.base_line), std::string::npos) << base_lines[0];
        }
    }
}

}  // namespace
