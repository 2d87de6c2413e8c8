// GET /progress through the service process: a slow upload through the real PicGo watched while
// it runs, a second request on the same document waiting its turn, and requests that fail.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>

#include "support/attribute_view.h"
#include "support/fake_kernel_ial.h"
#include "support/real_picgo.h"
#include "support/service_env.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDoc = "20240101000000-doc0001";
// The exact reply text of a successful request, compared as text rather than as JSON.
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

// Uploads every picture of kDoc to end point 2; the token "tk" must have been registered by
// configure before this body is posted.
Json upload_body(const std::string& token) {
    return {{"token", token}, {"method", "uploadOne"}, {"notebook_id", kDoc}, {"end_point", 2}};
}

// The entry with `id` in a reply of GET /progress; null when it is not there.
Json entry_of(const stub::JsonReply& reply, long long id) {
    // Linear scan of the operations list; returning null lets callers test is_object to see
    // whether the entry exists yet.
    for (const Json& entry : reply.json["data"]["operations"]) {
        if (entry["id"] == id) {
            return entry;
        }
    }
    return nullptr;
}

// Local time with its offset, to the second.
bool is_iso_with_offset(const Json& text) {
    // Compiled once; regex_match needs the whole string to match, so fractional seconds or a "Z"
    // suffix fail the check.
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    return text.is_string() && std::regex_match(text.get<std::string>(), form);
}

// Needs the real PicGo and is skipped without it; PicGo waits 250ms before each answer so an
// upload lasts long enough to be polled.
class RealPicGoProgress : public testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = stub::real_picgo_unavailable()) {
            GTEST_SKIP() << *why;
        }
        picgo = std::make_unique<stub::RealPicGo>(stub::RealPicGoOptions{.delay = 250ms});
        env = std::make_unique<stub::ServiceEnv>(stub::ServiceOptions{.picgo_url = picgo->url()});
        const Json picgo_part = {{"picgo", {{"remote_path", picgo->link_prefix()}}}};
        // Registers the token "tk" with PicGo's link prefix as remote path; every later request in
        // these tests depends on this succeeding.
        ASSERT_EQ(env->configure("tk", picgo_part).json["data"]["result"], true);
        env->kernel.add_document(kDoc, "旅行");
    }

    // The newest entry's id once the request has arrived.
    long long newest_id() const {
        // Relies on the list being newest first (asserted at the end of the first test); 0 on an
        // empty list, so before + 1 is always the id of the next request.
        const stub::JsonReply reply = env->get("/progress");
        const Json& operations = reply.json["data"]["operations"];
        return operations.empty() ? 0 : operations[0]["id"].get<long long>();
    }

    std::unique_ptr<stub::RealPicGo> picgo;
    std::unique_ptr<stub::ServiceEnv> env;
};

TEST_F(RealPicGoProgress, CountsGrowAsEachPictureFinishesAndTheNextRunWaitsItsTurn) {
    constexpr int kPictures = 20;
    const std::string tiny =
        stub::read_text(std::string(BRIMWELL_PICGO_PEER) + "/pictures/tiny.png");
    long long bytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        // Appending the index makes every picture's bytes distinct, so none is treated as a copy
        // of another; the sizes are summed for the final "bytes" check.
        const std::string picture = tiny + std::to_string(i);
        stub::write_text(env->workspace / ("assets/" + name), picture);
        bytes += static_cast<long long>(picture.size());
        // Yields "p00" to "p09" and then "p10" to "p19", so all twenty tags have three characters.
        const std::string tag = (i < 10 ? "p0" : "p") + std::to_string(i);
        env->kernel.add_paragraph(stub::block_id(tag), kDoc, "![](assets/" + name + ")");
    }
    const long long before = newest_id();

    // Runs on its own thread so the main thread can poll GET /progress while the upload is under
    // way.
    auto first = std::async(std::launch::async,
                            [this] { return env->post("/siyuan/notebooks", upload_body("tk")); });
    std::vector<Json> seen;
    std::future<stub::JsonReply> second;
    bool second_queued = false;
    // Polls every 50ms until the first request has returned.
    while (first.wait_for(50ms) == std::future_status::timeout) {
        const stub::JsonReply reply = env->get("/progress");
        // The first request's id is before + 1 only because no other request reaches the service
        // between newest_id and this post.
        const Json entry = entry_of(reply, before + 1);
        if (!entry.is_object()) {
            continue;  // not arrived yet
        }
        seen.push_back(entry);
        const Json waiting = entry_of(reply, before + 2);
        // Latches true the first time the second request is seen queued while the first is still
        // running; later polls cannot reset it.
        second_queued = second_queued || (waiting.is_object() && waiting["state"] == "queued" &&
                                          entry["state"] == "running");
        // The second request is sent once, after four pictures are counted; second.valid() stops
        // it being sent again on later polls.
        if (entry["done"] >= 4 && !second.valid()) {
            second = std::async(std::launch::async, [this] {
                return env->post("/siyuan/notebooks", upload_body("tk"));
            });
        }
    }
    ASSERT_EQ(first.get().text, kOk);
    // If the upload ended before four counts were seen, the queueing check below has nothing to
    // test.
    ASSERT_TRUE(second.valid()) << "the upload ended before 4 pictures were counted alone";
    ASSERT_EQ(second.get().text, kOk);

    std::set<int> done_values;
    int last_done = 0;
    bool total_known = false;
    for (const Json& entry : seen) {
        EXPECT_EQ(entry["route"], "/siyuan/notebooks");
        EXPECT_EQ(entry["method"], "uploadOne");
        EXPECT_EQ(entry["target"], kDoc);
        EXPECT_TRUE(is_iso_with_offset(entry["started"])) << entry["started"];
        const int done = entry["done"];
        // Entries are in polling order, so each done value must be no smaller than the one before.
        EXPECT_GE(done, last_done) << "a count went back";
        last_done = done;
        // Known once discovery ended, before any picture is counted, and then it stays.
        total_known = total_known || entry["total"] != 0;
        EXPECT_EQ(entry["total"], total_known ? kPictures : 0) << entry;
        EXPECT_TRUE(total_known || done == 0) << entry;
        if (entry["state"] == "running") {
            done_values.insert(done);
        }
    }
    // At least three distinct counts while running shows progress was published per picture, not
    // only at the end.
    EXPECT_GE(done_values.size(), 3u) << "the counts did not grow while the upload ran";

    const stub::JsonReply after = env->get("/progress");
    const Json ended = entry_of(after, before + 1);
    EXPECT_EQ(ended["state"], "done");
    EXPECT_EQ(ended["total"], kPictures);
    EXPECT_EQ(ended["done"], kPictures);
    EXPECT_EQ(ended["skipped"], 0);
    EXPECT_EQ(ended["failed"], 0);
    // Equals the sum of the twenty picture sizes taken when the files were written.
    EXPECT_EQ(ended["bytes"], bytes);
    EXPECT_TRUE(is_iso_with_offset(ended["finished"])) << ended["finished"];
    EXPECT_FALSE(ended.contains("error"));

    // The second request waited for the first, then found every picture already uploaded.
    const Json again = entry_of(after, before + 2);
    // The second request's entry comes first in the list, which newest_id relies on.
    EXPECT_EQ(after.json["data"]["operations"][0]["id"], before + 2) << "newest first";
    EXPECT_EQ(again["state"], "done");
    EXPECT_EQ(again["total"], kPictures);
    // Every picture was found already uploaded, so none was counted as done and no bytes were
    // sent.
    EXPECT_EQ(again["skipped"], kPictures);
    EXPECT_EQ(again["done"], 0);
    EXPECT_EQ(again["bytes"], 0);
    EXPECT_TRUE(second_queued) << "the second request was never seen waiting for the first";
}

// A database's assets are counted per cell: sent on the first run, found recorded on the next.
TEST_F(RealPicGoProgress, ADatabaseCountsItsAssets) {
    const std::string tiny =
        stub::read_text(std::string(BRIMWELL_PICGO_PEER) + "/pictures/tiny.png");
    stub::write_text(env->workspace / "assets/a.png", tiny + "a");
    stub::write_text(env->workspace / "assets/b.png", tiny + "bb");
    stub::write_text(env->workspace / "assets/c.png", tiny + "ccc");
    const Json view = stub::av_view_with_cells(
        {stub::av_asset_cell("r0", Json::array({stub::av_asset("image", "assets/a.png"),
                                                stub::av_asset("image", "assets/b.png")})),
         stub::av_asset_cell("r1", Json::array({stub::av_asset("image", "assets/c.png")}))});
    const std::string database = stub::block_id("db1");
    stub::add_database_block(env->kernel, database, "20240101000000-view001");
    stub::write_text(stub::av_file(env->workspace.path(), "20240101000000-view001"),
                     dump_line(view));
    const Json body = {{"token", "tk"},
                       {"method", "uploadDatabaseResource"},
                       {"database_id", database},
                       {"end_point", 2}};
    const long long before = newest_id();

    // Two identical runs, one after the other: the first sends the three assets, the second finds
    // them recorded.
    ASSERT_EQ(env->post("/siyuan/database", body).text, kOk);
    ASSERT_EQ(env->post("/siyuan/database", body).text, kOk);
    const stub::JsonReply reply = env->get("/progress");
    // The three files are tiny plus "a", "bb" and "ccc", so the total is 3 × tiny.size() + 1 + 2 +
    // 3.
    const long long bytes = 3 * static_cast<long long>(tiny.size()) + 6;
    struct Expected {
        long long id;
        int done;
        int skipped;
        long long bytes;
    };
    // Ids follow the order of the two posts; the first sent all three, the second skipped all
    // three.
    for (const Expected& e : {Expected{before + 1, 3, 0, bytes}, Expected{before + 2, 0, 3, 0}}) {
        const Json entry = entry_of(reply, e.id);
        EXPECT_EQ(entry["route"], "/siyuan/database");
        EXPECT_EQ(entry["method"], "uploadDatabaseResource");
        EXPECT_EQ(entry["target"], database);
        EXPECT_EQ(entry["state"], "done");
        EXPECT_EQ(entry["total"], 3);
        EXPECT_EQ(entry["done"], e.done);
        EXPECT_EQ(entry["skipped"], e.skipped);
        EXPECT_EQ(entry["failed"], 0);
        EXPECT_EQ(entry["bytes"], e.bytes);
    }
}

// A fresh service with no configure call: the list is empty and the route is answered without a
// token.
TEST(ProgressRoute, StartsEmptyUnguardedAndIsListedInTheRouteDescription) {
    stub::ServiceEnv env;
    const stub::JsonReply empty = env.get("/progress");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.text, R"({"data":{"operations":[]}})");
    const Json doc = env.get("/openapi.json").json;
    ASSERT_TRUE(doc["paths"].contains("/progress"));
    const Json& operation = doc["paths"]["/progress"]["get"];
    EXPECT_TRUE(operation.contains("summary"));
    // Guarded routes list a 400 response in the route description; this one must not.
    EXPECT_FALSE(operation["responses"].contains("400")) << "listed as guarded";
}

// Whatever ends a request early, its entry ends failed with the reason, and the reason never
// holds the kernel token. A request the guard refuses was never worked: it gets no entry.
TEST(ProgressRoute, FailedRequestsCarryTheirReasonAndNoSecret) {
    stub::ServiceEnv env;
    const std::string secret = "kernel-token-s3cr3t";
    ASSERT_EQ(env.configure(secret).json["data"]["result"], true);
    env.kernel.add_document(kDoc, "旅行");
    env.kernel.set_lock_password(true);  // the kernel refuses the token
    struct Case {
        std::string path;
        Json body;
        long status;
        std::string method;
        std::string target;
        std::string reason;
    };
    // Each row is one request, the reply status it must get, and the method, target and text its
    // failed entry must carry; the uploadAll row fails its entry even though the reply is 200.
    const std::vector<Case> cases = {
        {"/siyuan/notebooks",
         {{"token", secret}, {"method", "saveOne"}, {"notebook_id", kDoc}},
         500,
         "saveOne",
         kDoc,
         "the kernel refused the token"},
        {"/siyuan/notebooks",
         {{"token", secret}, {"method", "uploadAll"}, {"notebook_id", kDoc}},
         200,
         "uploadAll",
         kDoc,
         "接口被禁用"},
        {"/siyuan/icon",
         {{"token", secret}, {"old_icon", "1f4d4"}, {"new_icon", "1f4d7"}},
         500,
         "icon",
         "1f4d4",
         "the kernel refused the token"},
        {"/remote/restore",
         {{"token", secret}, {"remote", 2}},
         500,
         "restore",
         "EndPoint.PICGO",
         "only the cloud drive's clean-ups are journaled: EndPoint.PICGO"},
        {"/remote/redundancy",
         {{"token", secret}, {"remote", 2}, {"delete", true}},
         500,
         "delete",
         "EndPoint.PICGO",
         "the kernel refused the token"},
        // No text of its own: the reply's.
        {"/remote/reload",
         {{"token", secret}, {"remote", 2}},
         500,
         "reload",
         "EndPoint.PICGO",
         "Internal Server Error"},
    };
    // Ids must grow from one request to the next, so each new entry is seen at the head of the
    // list.
    long long id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.method);
        EXPECT_EQ(env.post(c.path, c.body).status, c.status);
        const Json entry = env.get("/progress").json["data"]["operations"][0];
        EXPECT_GT(entry["id"].get<long long>(), id);
        id = entry["id"];
        EXPECT_EQ(entry["route"], c.path);
        EXPECT_EQ(entry["method"], c.method);
        EXPECT_EQ(entry["target"], c.target);
        EXPECT_EQ(entry["state"], "failed");
        EXPECT_TRUE(is_iso_with_offset(entry["finished"])) << entry;
        ASSERT_TRUE(entry["error"].is_string()) << entry;
        const std::string error = entry["error"];
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The kernel token must not appear anywhere in the stored reason.
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }

    const Json unknown = {
        {"token", "never-registered"}, {"method", "saveOne"}, {"notebook_id", kDoc}};
    // The guard refuses an unregistered token with 400; the unchanged newest id shows no entry was
    // added for it.
    EXPECT_EQ(env.post("/siyuan/notebooks", unknown).status, 400);
    EXPECT_EQ(env.get("/progress").json["data"]["operations"][0]["id"], id);
}

}  // namespace
