// When a paragraph's picture counts as already transferred: its recorded link is the link as
// written, or the link rebuilt from the link's folder and this run's file name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/interface.h"

namespace {

struct RuleCase {
    const char* what;
    std::string url;       // the link as written
    std::string filename;  // this run's file name
    std::optional<std::string> recorded;
    bool same;
};

TEST(RecordRule, TheLinkAsWrittenOrRebuiltMatchesTheRecord) {
    const std::string host = "http://127.0.0.1:36677/i/";
    const RuleCase cases[] = {
        {"no record", "assets/a.png", "旅行_a.png", std::nullopt, false},
        {"rebuilt from this run's name", "assets/a.png", "旅行_a.png", "assets/旅行_a.png", true},
        {"a host's own name, as written", host + "9f1c.png", "旅行_9f1c.png", host + "9f1c.png",
         true},
        {"a link without folder, as written", "a.png", "旅行_a.png", "a.png", true},
        {"neither", host + "9f1c.png", "旅行_9f1c.png", host + "0000.png", false},
        {"letter case differs", host + "9F1C.png", "旅行_9F1C.png", host + "9f1c.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SiyuanBlockResource resource(
            Json{{"id", "p1"}, {"markdown", "![](" + c.url + ")"}, {"title", "旅行"}});
        ASSERT_TRUE(resource._FindReference());
        resource._GetOriginFilename();
        resource.filename = c.filename;
        EXPECT_EQ(IBase::is_same_as_record(resource, c.recorded), c.same);
    }
}

}  // namespace
