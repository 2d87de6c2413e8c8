// How a reply of the picture-upload tool is read.
#include <gtest/gtest.h>

#include "api/picgo.h"
#include "support/log_watch.h"

namespace {

TEST(PicGoReply, ASuccessGivesTheFirstLinkUnchanged) {
    const Json reply = Json::parse(
        R"({"success": true, "result": ["https://i.example/a%20b(1).png?x=1", "https://other"]})");
    // The reply's first result is returned exactly as sent, with its percent escapes and
    // parentheses kept; later results are ignored.
    const PicGoResponse response = APIPicGo::_on_upload_file(reply, "/ws/assets/a.png");
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.result, "https://i.example/a%20b(1).png?x=1");
}

// A link that would break the picture reference, or that is no web address, is no upload.
TEST(PicGoReply, ALinkThatCannotStandInANoteIsAFailureWithTheReplyInTheLine) {
    // Each link holds something a note's picture reference cannot carry: a raw space, a line
    // break, a closing parenthesis, a non-web path or a control character.
    for (const char* link :
         {"https://i.example/a b.png", "https://i.example/a.png\n![x](y)",
          "https://i.example/a).png", "C:/pics/a.png", "https://i.example/\u0001"}) {
        // The watch starts here, so new_lines returns only the lines written during this case.
        stub::LogWatch log(stub::logger_file("api_remote"));
        const Json reply = {{"success", true}, {"result", Json::array({link})}};
        const PicGoResponse response = APIPicGo::_on_upload_file(reply, "/ws/assets/a.png");
        EXPECT_FALSE(response.success) << link;
        EXPECT_FALSE(response.result.has_value());
        const auto lines = log.new_lines();
        // Exactly one error line must be written, holding the picture path and the whole reply
        // dumped as one ASCII line.
        ASSERT_EQ(lines.size(), 1u) << link;
        EXPECT_NE(lines[0].find("[ERROR] api_remote - 上传失败 | pic_path:/ws/assets/a.png "
                                "err:no usable link in the reply: " +
                                dump_line_ascii(reply)),
                  std::string::npos)
            << lines[0];
    }
}

TEST(PicGoReply, ARefusalLogsTheToolsMessageWithTheLocation) {
    stub::LogWatch log(stub::logger_file("api_remote"));
    // When success is false, the tool's message becomes the logged error text, next to the picture
    // path.
    const Json reply = Json::parse(R"({"success": false, "message": "图床拒绝"})");
    const PicGoResponse response = APIPicGo::_on_upload_file(reply, "/ws/assets/a.png");
    EXPECT_FALSE(response.success);
    EXPECT_FALSE(response.result.has_value());
    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR] api_remote - 图床拒绝 | pic_path:/ws/assets/a.png"),
              std::string::npos)
        << lines[0];
}

TEST(PicGoReply, AReplyWithoutTheMembersItMustHoldRaises) {
    const char* replies[] = {
        R"({"result": ["https://i.example/a.png"]})",  // no success
        R"({"success": true})",                        // no result
        R"({"success": true, "result": []})",          // no first link
        R"({"success": false})",                       // a refusal without message
        R"(["https://i.example/a.png"])",              // not an object
    };
    // Each reply lacks something the reader needs: the success flag, the result list, a first
    // link, a message for a refusal, or an object at all. Each must throw rather than return a
    // failure.
    for (const char* text : replies) {
        EXPECT_ANY_THROW(APIPicGo::_on_upload_file(Json::parse(text), "/a.png")) << text;
    }
}

}  // namespace
