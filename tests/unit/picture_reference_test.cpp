// Reading picture references as the kernel's Markdown engine does, and comparing links decoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "entity/picture_reference.h"

namespace {

// The parts of one found reference without its positions, so that cases compare by value.
struct Seen {
    std::string destination;
    std::string alt;
    std::optional<std::string> title;

    bool operator==(const Seen&) const = default;
};

// Prints a Seen in gtest messages; a missing title shows as "-".
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "[" << seen.alt << "](" << seen.destination << " " << seen.title.value_or("-")
               << ")";
}

// Collects the references in text and checks the byte positions of each. The reference must start
// at "![" and end just past ")". The destination span must lie inside it and equal the destination
// as written.
std::vector<Seen> read(const std::string& text) {
    std::vector<Seen> seen;
    for (const PictureReference& found : read_picture_references(text)) {
        // The positions point at the destination as written, inside the whole reference.
        EXPECT_EQ(text.substr(found.dest_begin, found.dest_end - found.dest_begin),
                  found.destination);
        EXPECT_LE(found.begin, found.dest_begin);
        EXPECT_LE(found.dest_end, found.end);
        EXPECT_EQ(text.substr(found.begin, 2), "![");
        EXPECT_EQ(text[found.end - 1], ')');
        seen.push_back({found.destination, found.alt, found.title});
    }
    return seen;
}

TEST(PictureReference, ReadsDestinationsAsTheEngineDoes) {
    // The cases follow the engine's reading. Raw spaces are allowed in a destination, and a title
    // may use either quote. Angle brackets and balanced parentheses are handled, and escaped
    // brackets and entities are resolved in alt and title. An attribute block after ")" is
    // ignored. References inside code spans are skipped, while a lone backtick is plain text. A
    // line break or an unclosed part gives no reference, and an outer image whose alt holds
    // another image is taken whole.
    const struct {
        std::string text;
        std::vector<Seen> seen;
    } cases[] = {
        {"前 ![a](assets/a.png) 中 ![b](assets/b.png)",
         {{"assets/a.png", "a", {}}, {"assets/b.png", "b", {}}}},
        {"![小猫](assets/cat.png \"标题\")", {{"assets/cat.png", "小猫", "标题"}}},
        {"![](assets/my cat.png)", {{"assets/my cat.png", "", {}}}},
        {"![](assets/a b.png 'q') ![](c d.png  \"t\"  )",
         {{"assets/a b.png", "", "q"}, {"c d.png", "", "t"}}},
        {"![]( x.png )", {{"x.png", "", {}}}},
        {"![]()", {{"", "", {}}}},
        {"![](<assets/a b.png>)", {{"assets/a b.png", "", {}}}},
        {"![a](x(1).png) ![b](x(1.png)", {{"x(1).png", "a", {}}}},
        {"![a](b) c)", {{"b", "a", {}}}},
        {"![a \\[b\\]](x.png) ![c [d] e](y.png)",
         {{"x.png", "a [b]", {}}, {"y.png", "c [d] e", {}}}},
        {"![say &quot;hi&quot;](x.png \"a &quot;b&quot; \\\"c\\\"\")",
         {{"x.png", "say \"hi\"", "a \"b\" \"c\""}}},
        {"![](W/a.png) ![](W/a.png?w=2)", {{"W/a.png", "", {}}, {"W/a.png?w=2", "", {}}}},
        {"![image](assets/a.png){: style=\"width: 300px;\"}", {{"assets/a.png", "image", {}}}},
        {"`![](x.png)` ``a ` ![](z.png)`` ![](y.png)", {{"y.png", "", {}}}},
        {"a ` b ![](y.png)", {{"y.png", "", {}}}},
        {"\\![a](x.png) [b](y.png) ![c]", {}},
        {"![a](assets/\nb.png) ![a\nb](c.png) ![](d.png \"open)", {}},
        {"![](<a<b>) ![](<a\nb>) ![](<a>\"t\")", {}},
        {"![a ![b](x.png)](y.png)", {{"y.png", "a ![b](x.png)", {}}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text), c.seen);
    }
    // first_picture_reference returns none when there is no reference. It skips a reference left
    // open by an unbalanced parenthesis and takes the next one.
    EXPECT_FALSE(first_picture_reference("no picture"));
    EXPECT_EQ(first_picture_reference("![a](x(1.png) ![b](y.png)")->destination, "y.png");
}

TEST(PictureReference, ComparesLinksDecoded) {
    // decode_link decodes only well-formed percent escapes, and keeps the result only if it is
    // valid UTF-8. A bad or short escape stays as written while good ones around it are decoded;
    // "%FF" alone stays whole.
    const struct {
        std::string link;
        std::string decoded;
    } decoded[] = {
        {"assets/my%20cat.png", "assets/my cat.png"},
        {"https://h/%E6%88%AA%E5%9B%BE.png", "https://h/截图.png"},
        {"100%.png", "100%.png"},
        {"a%2", "a%2"},
        {"a%zz%41", "a%zzA"},
        {"%FF.png", "%FF.png"},  // no valid UTF-8 once decoded: as written
        {"raw 截图.png", "raw 截图.png"},
    };
    for (const auto& c : decoded) {
        EXPECT_EQ(decode_link(c.link), c.decoded) << c.link;
    }
    // same_link compares links after decoding, so a raw space equals %20, but letter case and
    // query strings still make links differ.
    EXPECT_TRUE(same_link("assets/a b.png", "assets/a%20b.png"));
    EXPECT_TRUE(same_link("https://h/截图.png", "https://h/%E6%88%AA%E5%9B%BE.png"));
    EXPECT_FALSE(same_link("W/a.png", "W/a.png?w=2"));
    EXPECT_FALSE(same_link("assets/A.png", "assets/a.png"));

    // The folder stays as written while the name is decoded, so an escaped slash ends up inside
    // the name instead of splitting it.
    const FileNameParts parts = link_file_name("https://h/p%20q/a%2Fb%20c.png");
    EXPECT_EQ(parts.dir, "https://h/p%20q");
    EXPECT_EQ(parts.name, "a/b c");
    EXPECT_EQ(parts.extension, ".png");
}

TEST(PictureReference, OnlyWellFormedWebLinksMayBeWritten) {
    // Only http or https in any case, with a host and a path of printable ASCII whose parentheses
    // balance in order, are accepted. Spaces, line breaks, control characters, non-ASCII text or
    // invalid bytes make a link unwritable.
    const struct {
        std::string link;
        bool writable;
    } cases[] = {
        {"https://h/a.png", true},
        {"HTTP://h:8080/a%20b.png?x=1", true},
        {"http://h/a(1).png", true},
        {"http://h/a(.png", false},
        {"http://h/a)(.png", false},
        {"http://h/a b.png", false},
        {"http://h/a.png\n", false},
        {"http://h/a\u3000b.png", false},
        {"http://h/a\x01.png", false},
        {"http://h/a\xff.png", false},
        {"ftp://h/a.png", false},
        {"/i/a.png", false},
        {"http:///a.png", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_writable_web_link(c.link), c.writable) << c.link;
    }
}

TEST(PictureReference, ReadsTheAssetLinksOfAView) {
    // A view's links come from each value's mAsset entries that have content, whatever the key's
    // type. Values without mAsset and entries without content add nothing.
    const Json view = Json::parse(R"({"keyValues": [
        {"key": {"type": "text"}, "values": [{"mAsset": [{"content": "t.png"}]}]},
        {"key": {"type": "mAsset"}},
        {"key": {"type": "mAsset"}, "values": [{"type": "mAsset"},
            {"mAsset": [{"type": "image", "content": "assets/a b.png"}, {"type": "file"}]}]}]})");
    EXPECT_EQ(view_asset_links(view), (std::vector<std::string>{"t.png", "assets/a b.png"}));
    // A null keyValues gives an empty list, while a missing keyValues or a non-object gives none;
    // this keeps a view with no links apart from something that is no view.
    EXPECT_EQ(view_asset_links(Json::parse(R"({"keyValues": null})")), std::vector<std::string>{});
    EXPECT_FALSE(view_asset_links(Json::parse(R"({"views": []})")));
    EXPECT_FALSE(view_asset_links(Json::array()));
}

// A `.sy` tree as the kernel writes it: pictures inside a paragraph, a table cell and a list item,
// a link (not a picture) to a file, a picture without a destination, and a destination holding a
// raw space and an escaped quote (the file is Go JSON). Only the pictures' destinations count.
TEST(PictureReference, ReadsThePicturesOfADocumentTree) {
    // Builds a NodeImage with the bracket and paren children the kernel writes; an empty dest
    // leaves its NodeLinkDest without Data.
    const auto image = [](const std::string& dest) {
        Json children = {{{"Type", "NodeBang"}},
                         {{"Type", "NodeOpenBracket"}},
                         {{"Type", "NodeLinkText"}, {"Data", "alt"}},
                         {{"Type", "NodeCloseBracket"}},
                         {{"Type", "NodeOpenParen"}}};
        Json dest_node = {{"Type", "NodeLinkDest"}};
        if (!dest.empty()) {
            dest_node["Data"] = dest;
        }
        children.push_back(dest_node);
        children.push_back({{"Type", "NodeCloseParen"}});
        return Json{{"Type", "NodeImage"}, {"Children", children}};
    };
    // Wraps children in a block that has an ID and the given type.
    const auto node = [](const char* type, Json children) {
        return Json{{"ID", "20240101000000-abcdefg"}, {"Type", type}, {"Children", children}};
    };
    // A NodeLink also has a NodeLinkDest, but it is not a picture, so its destination must not be
    // collected.
    const Json link = {
        {"Type", "NodeLink"},
        {"Children", Json::array({{{"Type", "NodeLinkDest"}, {"Data", "doc.pdf"}}})}};
    const Json tree = {
        {"ID", "20240101000000-doc0001"},
        {"Spec", "1"},
        {"Type", "NodeDocument"},
        {"Properties", {{"title", "旅行"}}},
        {"Children",
         Json::array(
             {node("NodeParagraph",
                   Json::array(
                       {{{"Type", "NodeText"}, {"Data", "see "}}, image("assets/a b.png"), link})),
              node("NodeTable",
                   Json::array(
                       {node("NodeTableRow",
                             Json::array({node("NodeTableCell",
                                               Json::array({image("https://x/q\".png")}))}))})),
              node("NodeList",
                   Json::array(
                       {node("NodeListItem",
                             Json::array({node("NodeParagraph",
                                               Json::array({image(""), image("c.png")}))}))}))})}};

    // The tree goes through dump and parse, so the reader sees it as parsed text. The picture
    // without Data is skipped, and the other destinations keep document order, the escaped quote
    // included.
    EXPECT_EQ(sy_picture_links(Json::parse(tree.dump())),
              (std::vector<std::string>{"assets/a b.png", "https://x/q\".png", "c.png"}));
    // A document without children yields an empty list; a root that is not a NodeDocument, or is
    // not an object, yields none.
    EXPECT_EQ(sy_picture_links(Json::parse(R"({"Type": "NodeDocument"})")),
              std::vector<std::string>{});
    EXPECT_FALSE(sy_picture_links(Json::parse(R"({"Type": "NodeParagraph", "Children": []})")));
    EXPECT_FALSE(sy_picture_links(Json::array()));
}

}  // namespace
