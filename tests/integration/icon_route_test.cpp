// Replacing a document icon across the workspace through POST /siyuan/icon, end to end.
#include <gtest/gtest.h>

#include "support/log_watch.h"
#include "support/service_env.h"

namespace {

// Expected reply text for every call below, whether icons were replaced, none matched, or the
// kernel refused the writes.
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

std::string id(const std::string& tag) {
    return stub::block_id(tag);
}

class IconRoute : public testing::Test {
  protected:
    // Seeds five documents under token tk: d1 and d3 share 1f600, d4's 1f6001 starts with 1f600 so
    // a prefix match would wrongly catch it, d2's icon holds a quote and d5 has none; clearing
    // history leaves each test only its own kernel calls.
    void SetUp() override {
        ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
        document(id("d1"), "1f600");
        document(id("d2"), "it's");
        document(id("d3"), "1f600");
        document(id("d4"), "1f6001");
        env.kernel.add_document(id("d5"), "no icon");
        env.kernel.clear_history();
    }

    void document(const std::string& block, const std::string& icon) {
        env.kernel.add_document(block, block);
        env.kernel.set_attrs(block, {{"icon", icon}});
    }

    // Posts the token and both icons; keys in extra are merged in, and update lets them replace
    // any of the three.
    stub::JsonReply replace(const std::string& old_icon, const std::string& new_icon,
                            Json extra = Json::object()) {
        Json body = {{"token", "tk"}, {"old_icon", old_icon}, {"new_icon", new_icon}};
        body.update(extra);
        return env.post("/siyuan/icon", body);
    }

    // Reads the current icon of each of the five documents, with - marking a missing attribute, as
    // left after an empty new icon.
    std::map<std::string, std::string> icons() const {
        std::map<std::string, std::string> out;
        for (const char* tag : {"d1", "d2", "d3", "d4", "d5"})
            out[tag] = env.kernel.attrs(id(tag)).value("icon", "-");
        return out;
    }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : env.kernel.toasts())
            out.push_back(t.msg);
        return out;
    }

    // Counts setBlockAttrs requests the kernel saw since its last clear_history.
    int attribute_calls() const {
        int calls = 0;
        for (const auto& request : env.kernel.requests())
            calls += request.path == "/api/attr/setBlockAttrs";
        return calls;
    }

    stub::ServiceEnv env;
};

TEST_F(IconRoute, EveryDocumentWithTheIconGetsTheNewOne) {
    struct Case {
        std::string old_icon;
        std::string new_icon;
        bool toast;
        std::map<std::string, std::string> icons;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"1f600",
         "1f389",
         true,
         {{"d1", "1f389"}, {"d2", "it's"}, {"d3", "1f389"}, {"d4", "1f6001"}, {"d5", "-"}},
         {"替换图标成功, amount:2 old_icon:1f600 new_icon:1f389"}},
        // An empty icon removes the attribute.
        {"it's",
         "",
         false,
         {{"d1", "1f389"}, {"d2", "-"}, {"d3", "1f389"}, {"d4", "1f6001"}, {"d5", "-"}},
         {}},
        {"1f6001",
         "1f6001",
         true,
         {{"d1", "1f389"}, {"d2", "-"}, {"d3", "1f389"}, {"d4", "1f6001"}, {"d5", "-"}},
         {"替换图标成功, amount:1 old_icon:1f6001 new_icon:1f6001"}},
    };
    // Cases run in order on shared documents: the second and third see d1 and d3 already at 1f389,
    // and replacing 1f6001 with itself still counts one document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_icon);
        env.kernel.clear_history();
        EXPECT_EQ(replace(c.old_icon, c.new_icon, {{"toast", c.toast}}).text, kOk);
        EXPECT_EQ(icons(), c.icons);
        EXPECT_EQ(toast_texts(), c.toasts);
    }
}

// Icons holding &, %, quotes, angle brackets and braces must still be found and reported verbatim;
// d6 is reset to each icon before its call.
TEST_F(IconRoute, IconsHoldingCharactersTheKernelEscapesAreFound) {
    const std::string icons[] = {
        "api/icon/getDynamicIcon?type=8&color=%23d23f31&content=旅行",
        "<b> \"q\" {x}",
    };
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon);
        document(id("d6"), icon);
        env.kernel.clear_history();
        EXPECT_EQ(replace(icon, "1f389").text, kOk);
        EXPECT_EQ(env.kernel.attrs(id("d6"))["icon"], "1f389");
        EXPECT_EQ(toast_texts(), std::vector<std::string>{"替换图标成功, amount:1 old_icon:" +
                                                          icon + " new_icon:1f389"});
    }
}

// Only the documents whose icon the kernel set are counted; each refusal is logged.
TEST_F(IconRoute, RefusedIconWritesAreNotCounted) {
    struct Case {
        const char* what;
        bool read_only;
        std::size_t refused;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"one refused", false, 1, {"替换图标成功, amount:1 old_icon:1f600 new_icon:1f389"}},
        {"a read-only kernel", true, 2, {}},
    };
    // Each case restores d1 and d3 to 1f600; in read-only mode both writes are refused and no
    // toast is expected, otherwise only the next setBlockAttrs answer is a tree-not-found
    // rejection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document(id("d1"), "1f600");
        document(id("d3"), "1f600");
        env.kernel.clear_history();
        env.kernel.set_read_only(c.read_only ? stub::ReadOnly::sql_allowed : stub::ReadOnly::off);
        if (!c.read_only)
            env.kernel.answer_next_with(
                stub::json_response(R"({"code":-1,"msg":"tree not found","data":null})"),
                "/api/attr/setBlockAttrs");
        const stub::LogWatch log(env.service->log_dir() + "/action_siyuan.log");

        EXPECT_EQ(replace("1f600", "1f389").text, kOk);
        EXPECT_EQ(toast_texts(), c.toasts);
        // Bools add as 0 or 1, so one refusal leaves 1 of 2 changed and the read-only case leaves
        // 0.
        const std::size_t changed = (icons().at("d1") == "1f389") + (icons().at("d3") == "1f389");
        EXPECT_EQ(changed, 2 - c.refused);
        // One ERROR line per refused document, matched up to the id prefix.
        EXPECT_EQ(log.matching("[ERROR] action_siyuan - SiyuanAction.MultiReplaceDocIcon | kernel "
                               "refused the icon | id:")
                      .size(),
                  c.refused);
    }
}

// 1f60 is a prefix of the icons of d1, d3 and d4 yet must match none of them; no attribute write
// follows, and the not-found toast appears only when toast is true.
TEST_F(IconRoute, NoDocumentWithTheIconChangesNothing) {
    for (bool toast : {true, false}) {
        env.kernel.clear_history();
        EXPECT_EQ(replace("1f60", "x", {{"toast", toast}}).text, kOk);
        EXPECT_EQ(attribute_calls(), 0);
        EXPECT_EQ(toast_texts(),
                  toast ? std::vector<std::string>{"没有找到需要替换的图标文档 icon:1f60"}
                        : std::vector<std::string>{});
    }
    EXPECT_EQ(icons().at("d1"), "1f600");
}

}  // namespace
