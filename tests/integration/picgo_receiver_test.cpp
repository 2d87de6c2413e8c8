// The upload tool's receiver in-process, against the shared stand-in endpoint.
#include <gtest/gtest.h>

#include "api/picgo.h"
#include "interface/remote_picgo.h"
#include "support/fake_picgo.h"
#include "support/log_watch.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"

namespace {

using stub::PicGoFailure;

AssetInfoPtr asset_at(const std::string& path) {
    auto info = std::make_shared<DataBaseResourceInfo>();
    info->path = path;
    return info;
}

class PicGoReceiver : public testing::Test {
  protected:
    void SetUp() override {
        picgo.reset();
        stub::fresh_process_kernel();
    }

    stub::FakePicGo& picgo = stub::process_picgo();
};

TEST_F(PicGoReceiver, DatabaseAssetsGoOneByOneAndFailuresAreLeftOut) {
    stub::LogWatch log(stub::logger_file("interface_remote"));
    picgo.fail("/ws/assets/二.png", PicGoFailure::Refused);
    const AssetMap assets = {{0, asset_at("/ws/assets/一.png")},
                             {3, asset_at("/ws/assets/二.png")},
                             {5, asset_at("http://pics.example/三.png")}};
    std::map<int, std::string> links;
    run_to_end([&]() -> Task<void> {
        links = co_await ICloudPicGo::instance().receive_database(assets, LogLevel::info);
    });
    EXPECT_EQ(links,
              (std::map<int, std::string>{{0, picgo.link_for("/ws/assets/一.png")},
                                          {5, picgo.link_for("http://pics.example/三.png")}}));
    EXPECT_EQ(picgo.locations(), (std::vector<std::string>{"/ws/assets/一.png", "/ws/assets/二.png",
                                                           "http://pics.example/三.png"}));
    // One line of JSON, non-ASCII as escapes, and no header of ours.
    const stub::Request first = picgo.requests().front();
    EXPECT_EQ(first.body, R"({"list": ["/ws/assets/\u4e00.png"]})");
    EXPECT_FALSE(first.has_header("content-type"));
    EXPECT_TRUE(stub::process_kernel().toasts().empty());
    const auto success = log.matching("ICloudPicGo.receive | 上传成功");
    ASSERT_EQ(success.size(), 2u);
    const std::string line = "[INFO] interface_remote - ICloudPicGo.receive | 上传成功 | new_path:";
    EXPECT_NE(success[0].find(line + links[0]), std::string::npos) << success[0];
    EXPECT_NE(success[1].find(line + links[5]), std::string::npos) << success[1];
}

TEST_F(PicGoReceiver, AParagraphPictureIsSentAsItsLocation) {
    auto resource = std::make_shared<SiyuanBlockResource>(
        Json{{"id", "p1"}, {"markdown", "![](assets/a.png)"}, {"title", nullptr}});
    resource->true_file_path = "/ws/assets/a.png";
    std::optional<std::string> link;
    run_to_end([&]() -> Task<void> {
        link = co_await ICloudPicGo::instance().receive(resource, LogLevel::info);
    });
    EXPECT_EQ(link, picgo.link_for("/ws/assets/a.png"));
    EXPECT_EQ(picgo.locations(), std::vector<std::string>{"/ws/assets/a.png"});
}

TEST_F(PicGoReceiver, EachFailedUploadLogsItsLinesAndGivesNoLink) {
    struct Case {
        PicGoFailure how;
        std::string api_line;   // on api_remote
        std::string base_line;  // on api_base, or empty
    };
    const Case cases[] = {
        {PicGoFailure::Refused,
         std::string("[ERROR] api_remote - ") + stub::FakePicGo::kRefusal + " | pic_path:/x.png",
         ""},
        {PicGoFailure::NotJson, "[ERROR] api_remote - 上传失败 | pic_path:/x.png err:", ""},
        {PicGoFailure::Status500, "[ERROR] api_remote - 上传失败 | pic_path:/x.png err:",
         "[ERROR] api_base - CommonRequest.Post | url:" + picgo.url() + " code:500"},
    };
    for (const auto& c : cases) {
        picgo.fail("/x.png", c.how);
        stub::LogWatch api(stub::logger_file("api_remote"));
        stub::LogWatch base(stub::logger_file("api_base"));
        std::optional<std::string> link{"unset"};
        run_to_end([&]() -> Task<void> {
            link = co_await ICloudPicGo::_receive("/x.png", LogLevel::info);
        });
        EXPECT_FALSE(link.has_value());
        const auto api_lines = api.new_lines();
        ASSERT_EQ(api_lines.size(), 1u);
        EXPECT_NE(api_lines[0].find(c.api_line), std::string::npos) << api_lines[0];
        const auto base_lines = base.new_lines();
        ASSERT_EQ(base_lines.size(), c.base_line.empty() ? 0u : 1u);
        if (!c.base_line.empty()) {
            EXPECT_NE(base_lines[0].find(c.base_line), std::string::npos) << base_lines[0];
        }
    }
}

}  // namespace
