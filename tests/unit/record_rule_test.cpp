// When a paragraph's picture counts as already transferred: its recorded link lies where the
// requested end point's links lie, and is the link as written or the link rebuilt from the
// link's folder and this run's file name, compared decoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/interface.h"

namespace {

struct RuleCase {
    const char* what;
    std::string url;       // the link as the SQL index shows it
    std::string filename;  // this run's file name
    std::optional<std::string> recorded;
    std::string prefix;  // where the end point's links lie
    bool same;
};

TEST(RecordRule, TheLinkAsWrittenOrRebuiltMatchesTheRecordUnderTheEndPoint) {
    const std::string host = "http://127.0.0.1:36677/i/";
    const std::string cloud = "https://cdn.example/pics/";
    const RuleCase cases[] = {
        {"no record", "assets/a.png", "旅行_a.png", std::nullopt, "assets/", false},
        {"rebuilt from this run's name", "assets/a.png", "旅行_a.png", "assets/旅行_a.png",
         "assets/", true},
        {"a host's own name, as written", host + "9f1c.png", "旅行_9f1c.png", host + "9f1c.png",
         host, true},
        {"a link without folder, as written", "a.png", "旅行_a.png", "a.png", "", true},
        {"neither", host + "9f1c.png", "旅行_9f1c.png", host + "0000.png", host, false},
        {"letter case differs", host + "9F1C.png", "旅行_9F1C.png", host + "9f1c.png", host, false},
        {"a stored space shown as %20", "assets/A%20B_x.png", "A_B_x.png", "assets/A B_x.png",
         "assets/", true},
        {"a space of the file name, %20 in the link", cloud + "A%20B_x.png", "A B_x.png",
         cloud + "A%20B_x.png", cloud, true},
        {"rebuilt with a raw space", cloud + "a.png", "A B_a.png", cloud + "A%20B_a.png", cloud,
         true},
        {"recorded in the workspace, asked for the cloud", "assets/旅行_a.png", "旅行_a.png",
         "assets/旅行_a.png", cloud, false},
        {"recorded on the other host, asked for the cloud", host + "9f1c.png", "旅行_9f1c.png",
         host + "9f1c.png", cloud, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SiyuanBlockResource resource(
            Json{{"id", "p1"}, {"markdown", "![](" + c.url + ")"}, {"title", "旅行"}});
        ASSERT_TRUE(resource._FindReference());
        resource._GetOriginFilename();
        resource.filename = c.filename;
        EXPECT_EQ(IBase::is_same_as_record(resource, c.recorded, c.prefix), c.same);
    }
}

}  // namespace
