// What counts as a write the kernel did: code 0 and, depending on the call, what its data must
// hold. Everything else is a refusal carrying the kernel's code and msg.
#include <gtest/gtest.h>

#include "api/siyuan.h"

namespace {

using Check = std::optional<KernelRefusal> (*)(const Json&);

struct Case {
    const char* call;
    Check check;
    const char* reply;
    bool done;
    const char* code;  // of the refusal
    const char* msg;
};

constexpr const char* kUpdated =
    R"({"code":0,"msg":"","data":[{"timestamp":1,"doOperations":[{"action":"update","id":"x"}],"undoOperations":null}]})";
constexpr const char* kReadOnly =
    R"({"code":-1,"msg":"This operation is not supported in read-only mode","data":{"closeTimeout":5000}})";

TEST(KernelWriteReply, DoneOnlyWithCodeZeroAndWhatTheCallAnswers) {
    const Case cases[] = {
        {"updateBlock", &APISiyuan::update_refusal, kUpdated, true, "", ""},
        {"updateBlock", &APISiyuan::update_refusal, kReadOnly, false, "-1",
         "This operation is not supported in read-only mode"},
        {"updateBlock", &APISiyuan::update_refusal,
         R"({"code":-1,"msg":"get block failed: block not found","data":null})", false, "-1",
         "get block failed: block not found"},
        // A handler that panicked has answered code 0 and done nothing.
        {"updateBlock", &APISiyuan::update_refusal, R"({"code":0,"msg":"","data":null})", false,
         "0", ""},
        {"updateBlock", &APISiyuan::update_refusal,
         R"({"code":0,"msg":"","data":[{"doOperations":[]}]})", false, "0", ""},
        {"setBlockAttrs", &APISiyuan::attrs_refusal, R"({"code":0,"msg":"","data":null})", true, "",
         ""},
        {"setBlockAttrs", &APISiyuan::attrs_refusal, kReadOnly, false, "-1",
         "This operation is not supported in read-only mode"},
        {"setBlockAttrs", &APISiyuan::attrs_refusal, R"({"msg":"no code"})", false, "null",
         "no code"},
        {"setAttributeViewBlockAttr", &APISiyuan::cell_refusal,
         R"({"code":0,"msg":"","data":{"value":{"id":"c","mAsset":[]}}})", true, "", ""},
        // Kernels up to 3.3.0 answer a body they do not understand like this, writing nothing.
        {"setAttributeViewBlockAttr", &APISiyuan::cell_refusal,
         R"({"code":0,"msg":"","data":null})", false, "0", ""},
        {"setAttributeViewBlockAttr", &APISiyuan::cell_refusal,
         R"({"code":-1,"msg":"view not found","data":null})", false, "-1", "view not found"},
        {"getAttributeView", &APISiyuan::view_refusal,
         R"({"code":0,"msg":"","data":{"av":{"id":"v"}}})", true, "", ""},
        {"getAttributeView", &APISiyuan::view_refusal, R"({"code":0,"msg":"","data":{"av":null}})",
         false, "0", ""},
        {"getAttributeView", &APISiyuan::view_refusal, kReadOnly, false, "-1",
         "This operation is not supported in read-only mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.reply);
        const std::optional<KernelRefusal> refusal = c.check(Json::parse(c.reply));
        ASSERT_EQ(!refusal, c.done);
        if (refusal) {
            EXPECT_EQ(refusal->code, c.code);
            EXPECT_EQ(refusal->msg, c.msg);
        }
    }
}

}  // namespace
