// Pointing a paragraph's picture at its new link: only the destinations that name the old link
// change, and a stored space that an older kernel gave as "%20" is written back as a space.
#include <gtest/gtest.h>

#include "config/siyuan.h"
#include "control/link_rewrite.h"
#include "support/temp_dir.h"

namespace {

TEST(LinkRewrite, ChangesOnlyTheDestinationsOfTheLink) {
    stub::TempDir workspace;
    SiyuanConfig::instance().data_dir = workspace.path();
    stub::write_text(workspace / "assets/a b.png", "a");
    stub::write_text(workspace / "assets/c%20d.png", "c");
    const std::string n = "https://n/x%20y.png";
    const struct {
        std::string markdown;
        std::string old_link;
        std::optional<std::string> rewritten;
    } cases[] = {
        {"![](W/a.png) ![](W/a.png?w=2) W/a.png", "W/a.png",
         "![](" + n + ") ![](W/a.png?w=2) W/a.png"},
        {"看 ![海 [1]](<assets/my cat.png> \"t\"){: style=\"w\"} `assets/my cat.png`",
         "assets/my%20cat.png",
         "看 ![海 [1]](<" + n + "> \"t\"){: style=\"w\"} `assets/my cat.png`"},
        {"![](W/b.png) and ![x](W/b.png)", "W/b.png", "![](" + n + ") and ![x](" + n + ")"},
        // Older kernels: the other pictures' spaces come back as "%20".
        {"![](W/b.png) ![](assets/a%20b.png) ![](assets/c%20d.png) ![](assets/e%20f.png)",
         "W/b.png",
         "![](" + n + ") ![](assets/a b.png) ![](assets/c%20d.png) ![](assets/e%20f.png)"},
        {"the picture is gone W/b.png", "W/b.png", std::nullopt},
        {"![](W/b.png?w=2)", "W/b.png", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_new_link(c.markdown, c.old_link, n), c.rewritten) << c.markdown;
    }
}

}  // namespace
