// The real service reading JSON of any shape from every peer and caller: nesting far beyond the
// bound is handled exactly as invalid JSON at the same place, and the service goes on serving.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/attribute_view.h"
#include "support/fake_cloud123.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;
using stub::FakeCloud123;

// Checks that JSON too deeply nested to read gets the same answer as truncated JSON, wherever the
// service reads it. SetUp configures the cloud drive and adds a document with a picture paragraph
// and a database block, so each route has something to read. The first test tries four reading
// sites: a kernel reply, a document attribute, a view file and a drive reply. For each site it
// compares the status of a deep text with that of a truncated one, then checks that the root route
// still answers. The second test posts oversized-but-bounded bodies straight to /config.
constexpr const char* kDoc = "20240101000000-doc0001";
constexpr const char* kParagraph = "20240101000000-para001";
constexpr const char* kView = "20240101000000-view001";

// Writes depth openings of `{"a":[` and then depth closings of `]}`, so the text is well-formed
// and nested two levels per step; depth 2 gives {"a":[{"a":[]}]}. Each step adds 8 characters, so
// depth 100000 is 800000 characters long.
std::string deep_object(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "{\"a\":[";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        text += "]}";
    }
    return text;
}

class DeepJson : public testing::Test {
  protected:
    // Runs before each test; the ASSERT inside stops that test at once if the token and drive
    // settings are refused.
    void SetUp() override {
        const Json cloud_part = {{"cloud_123",
                                  {{"AK", "ak-1"},
                                   {"SK", "sk-1"},
                                   {"dir_id", 42},
                                   {"remote_path", cloud.public_url()}}}};
        ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
        env.kernel.add_document(kDoc, "旅行");
        // The paragraph links this workspace file, which gives uploadOne a picture to send and
        // makes the service reach the drive.
        stub::write_text(env.workspace / "assets/cat.png", stub::png("cat bytes"));
        env.kernel.add_paragraph(kParagraph, kDoc, "![](assets/cat.png)");
        stub::add_database_block(env.kernel, "db1", kView);
    }

    // Reduces a route call to its HTTP status, which is all the comparisons between invalid and
    // deep input use.
    long route(const std::string& path, const std::string& method, const std::string& key,
               const std::string& id) const {
        return env.post(path, {{"token", "tk"}, {"method", method}, {key, id}, {"end_point", 1}})
            .status;
    }

    // Puts `text` where one peer's reply or file is read, and answers the request that reads it.
    using Site = std::function<long(const std::string& text)>;

    // Built once per fixture and shared by every site, since rebuilding 800000 characters per call
    // is needless.
    const std::string deep = deep_object(100000);
    FakeCloud123 cloud;
    // The cloud member is declared before env, so it is already constructed when env asks for its
    // base URL; members start in declaration order.
    stub::ServiceEnv env{{.cloud123_url = cloud.base_url()}};
};

TEST_F(DeepJson, DeepRepliesAndFilesAreHandledAsInvalidJson) {
    // Each site returns the status of the request that reads the planted text, so one loop can
    // test them all alike.
    const std::pair<const char*, Site> sites[] = {
        {"kernel reply",
         [&](const std::string& text) {
             // The kernel's SQL replies are replaced only for this one request; answer_normally
             // then restores them, so later sites and the root check see ordinary replies.
             env.kernel.answer_with(stub::json_response(text), "/api/query/sql");
             const long status = route("/siyuan/notebooks", "saveOne", "notebook_id", kDoc);
             env.kernel.answer_normally();
             return status;
         }},
        {"custom-record attribute",
         [&](const std::string& text) {
             env.kernel.set_attrs(kDoc, {{"custom-record", text}});
             return route("/siyuan/notebooks", "saveOne", "notebook_id", kDoc);
         }},
        {"view file",
         [&](const std::string& text) {
             stub::write_text(stub::av_file(env.workspace.path(), kView), text);
             return route("/siyuan/database", "uploadDatabaseResource", "database_id", "db1");
         }},
        {"cloud drive reply",
         [&](const std::string& text) {
             // Resets the attribute the previous site left holding bad JSON, so uploadOne gets
             // past reading it and goes on to the drive.
             env.kernel.set_attrs(kDoc, {{"custom-record", "{}"}});
             cloud.script(FakeCloud123::kToken, stub::json_response(text));
             return route("/siyuan/notebooks", "uploadOne", "notebook_id", kDoc);
         }},
    };
    for (const auto& [what, site] : sites) {
        // The truncated text sets the expected status; a nonzero value shows that a reply came
        // back at all.
        const long invalid = site("{\"a\": [");
        ASSERT_NE(invalid, 0) << what;
        EXPECT_EQ(site(deep), invalid) << what;
        // After each site the service must still answer the root route with 200, so no site may
        // leave it stuck or down.
        EXPECT_EQ(env.post("/", Json::object()).status, 200) << what;
    }
}

TEST_F(DeepJson, AnyBodyUpToTheSizeBoundIsReadAtOnce) {
    // 131,000 distinct three-letter keys fill the bound.
    const std::string letters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string many = "{";
    for (std::size_t i = 0; i < 131000; ++i) {
        // Each key is three characters: i%62, then (i/62)%62, then i/3844, where 3844 is 62*62.
        // For example, i=63 gives "110". The largest i, 130999, gives a third index of 34, so all
        // keys are distinct. Each entry adds 8 characters.
        many += {'"', letters[i % 62], letters[i / 62 % 62], letters[i / 3844], '"', ':', '0', ','};
    }
    // Replaces the trailing comma of the last entry with the closing brace. The body is 1 +
    // 131000*8 = 1048001 characters, under the 1048576 checked next.
    many.back() = '}';
    ASSERT_LT(many.size(), 1024u * 1024u);
    // The deep case is 480000 characters and must fail as invalid JSON. The many-keys case is
    // valid JSON without the expected fields, so it must be reported as missing.
    const struct {
        const char* what;
        std::string body;
        const char* detail_type;
    } cases[] = {
        {"deep", deep_object(60000), "json_invalid"},
        {"many keys", many, "missing"},
    };
    for (const auto& c : cases) {
        HttpExchange request;
        request.method = "POST";
        request.url = env.service->url("/config");
        request.body = c.body;
        // A reader that takes seconds to answer counts as a failure here.
        request.low_speed_time = 10s;
        const auto reply = stub::json_of(http_blocking(request));
        EXPECT_EQ(reply.status, 422) << c.what;
        // The first detail entry's type tells the two failures apart, since both answer 422.
        EXPECT_EQ(reply.json["detail"][0]["type"], c.detail_type) << c.what;
    }
}

}  // namespace
