// Finding a paragraph's first picture reference and its link with the two reference patterns.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "entity/siyuan.h"
#include "tools/regex.h"
#include "tools/string.h"

namespace {

struct Found {
    std::string resource;
    std::string url;
};

// The reference as discovery takes it: the first match in the markdown, then the link in it.
std::optional<Found> first_reference(const std::string& markdown) {
    // Function-local statics compile each pattern once and share it across calls.
    static const Pattern reference(SiyuanBlockResource::resource_pattern);
    static const Pattern link(SiyuanBlockResource::resource_link_pattern);
    const auto match = reference.search(markdown);
    if (!match) {
        return std::nullopt;
    }
    // The link pattern runs only on the matched reference text, and its first group is the link. A
    // match without a link fails the test instead of reading as no reference.
    const auto link_match = link.search(match->text);
    if (!link_match) {
        ADD_FAILURE() << "no link in " << match->text;
        return std::nullopt;
    }
    // "<unset>" marks a group that took no part, so it stays distinct from an empty link.
    return Found{match->text, link_match->groups.at(0).value_or("<unset>")};
}

struct Case {
    std::string markdown;
    std::optional<std::string> resource;  // none: no reference found
    std::string url;
};

TEST(ResourcePattern, FindsTheFirstReferenceAndItsLink) {
    // The reference match takes trailing whitespace, including U+3000 and a line feed, but not a
    // zero-width space. The link group stops at the first ")" or space: "x(1).png" gives "x(1", a
    // leading space gives an empty link, and a raw space cuts the name. A bare "![a]" followed
    // later by "(...)" is taken together as one reference.
    const Case cases[] = {
        {"前 ![a](assets/a.png) 中 ![b](assets/b.png)", "![a](assets/a.png) ", "assets/a.png"},
        {"![a](assets/a.png)\u3000后", "![a](assets/a.png)\u3000", "assets/a.png"},
        {"![a](assets/a.png)\u200b", "![a](assets/a.png)", "assets/a.png"},
        {"![a](assets/a.png)\n![b](b.png)", "![a](assets/a.png)\n", "assets/a.png"},
        {"![小猫](assets/cat.png \"标题\")", "![小猫](assets/cat.png \"标题\")", "assets/cat.png"},
        {"![a](x(1).png)", "![a](x(1)", "x(1"},
        {"![a]( x.png)", "![a]( x.png)", ""},
        {"![a](my cat.png)", "![a](my cat.png)", "my"},
        {"![](https://h/x.png?w=1)", "![](https://h/x.png?w=1)", "https://h/x.png?w=1"},
        {"![a] b ![c](d.png)", "![a] b ![c](d.png)", "d.png"},
        {"![a](assets/\nb.png)", std::nullopt, ""},
        {"![a\nb](assets/b.png)", std::nullopt, ""},
        {"[a](assets/a.png) and ![b]", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        const auto found = first_reference(c.markdown);
        ASSERT_EQ(found.has_value(), c.resource.has_value());
        if (found) {
            EXPECT_EQ(found->resource, *c.resource);
            EXPECT_EQ(found->url, c.url);
        }
    }
}

TEST(ResourcePattern, EscapedSpacesBecomeUnderscoresInTheImagePath) {
    const auto found = first_reference("![猫](assets/my%20cat%20.png)");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "assets/my%20cat%20.png");
    // restore_space_escape turns each %20 into an underscore and leaves other percent sequences
    // alone, so "a%2b%%20" keeps "a%2b%" and its %20 becomes "_".
    EXPECT_EQ(restore_space_escape(found->url), "assets/my_cat_.png");
    EXPECT_EQ(restore_space_escape("a%2b%%20"), "a%2b%_");
}

}  // namespace
