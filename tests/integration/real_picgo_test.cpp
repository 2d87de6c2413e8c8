// Documents and databases uploaded through the real PicGo (the pinned version of tests/picgo,
// with our folder-storage plugin), end to end through the service's routes.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>

#include "support/attribute_view.h"
#include "support/fake_kernel_ial.h"
#include "support/fake_web.h"
#include "support/log_watch.h"
#include "support/real_picgo.h"
#include "support/service_env.h"

namespace {

using stub::RealPicGo;

constexpr const char* kDoc = "20240101000000-doc0001";
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

// Reads a sample picture from the pictures folder under BRIMWELL_PICGO_PEER.
std::string picture(const std::string& name) {
    return stub::read_text(std::string(BRIMWELL_PICGO_PEER) + "/pictures/" + name);
}

// Serves one picture once, then answers 404: gone from the web between the service's fetch
// and PicGo's.
class OnceServed {
  public:
    // exchange(true) returns the earlier value, so only the first request, even among concurrent
    // ones, gets the bytes and every later one gets 404 with no body.
    explicit OnceServed(std::string bytes)
        : bytes_(std::move(bytes)), server_([this](const stub::Request&) {
              stub::Response r;
              if (served_.exchange(true)) {
                  r.status = 404;
              } else {
                  r.body = bytes_;
              }
              return r;
          }) {}
    // The handler ignores the path, so this name only gives the link a picture's extension.
    std::string url() const { return server_.base_url() + "/once.png"; }

  private:
    std::string bytes_;
    // Atomic because the server may run its handler on another thread.
    std::atomic<bool> served_{false};
    // Declared last so it is built after bytes_ and served_, which its handler uses, and destroyed
    // before them.
    stub::StubServer server_;
};

// Skipped without the real PicGo; each test calls start itself so it can pass its own options.
class RealPicGoRoutes : public testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = stub::real_picgo_unavailable()) {
            GTEST_SKIP() << *why;
        }
    }
    // PicGo, then the service pointed at it and configured with PicGo's links.
    void start(stub::RealPicGoOptions options = {}, stub::ServiceOptions service = {},
               std::optional<std::string> data_dir = std::nullopt) {
        // PicGo has to run first because its URL and link prefix go into the service's options and
        // config.
        picgo = std::make_unique<RealPicGo>(options);
        service.picgo_url = picgo->url();
        env = std::make_unique<stub::ServiceEnv>(service);
        Json config = {{"siyuan", {{"token", "tk"}, {"data_dir", env->workspace.path()}}},
                       {"picgo", {{"remote_path", picgo->link_prefix()}}}};
        // Lets a test send its own data_dir, such as an empty one, in place of the temporary
        // workspace path.
        if (data_dir) {
            config["siyuan"]["data_dir"] = *data_dir;
        }
        // A fatal assertion here only leaves start, so callers wrap start in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_EQ(env->post("/config", config).json["data"]["result"], true);
        env->kernel.add_document(kDoc, "旅行");
    }
    void TearDown() override {
        // picgo is null when the test was skipped before start ran, so the console is printed only
        // when PicGo existed.
        if (HasFailure() && picgo) {
            std::cerr << "---- picgo console ----\n" << picgo->console() << "----\n";
        }
    }

    stub::JsonReply upload_document() {
        return env->post(
            "/siyuan/notebooks",
            {{"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", kDoc}, {"end_point", 2}});
    }
    void asset(const std::string& name, const std::string& bytes) {
        stub::write_text(env->workspace / ("assets/" + name), bytes);
    }
    // The bytes PicGo stored under `link`, or nothing when the link is not one of its own.
    std::optional<std::string> stored_under(const std::string& link) const {
        const std::string prefix = picgo->link_prefix();
        // rfind with position 0 is a starts-with test; the rest of the link is the key PicGo
        // stored the bytes under.
        if (link.rfind(prefix, 0) != 0) {
            return std::nullopt;
        }
        return picgo->stored_bytes(link.substr(prefix.size()));
    }
    std::string log(const std::string& name) const {
        return stub::read_text(env->service->log_dir() + "/" + name + ".log");
    }
    Json record(const std::string& id) const {
        // A block without the attribute parses "null", giving a null Json on which contains() is
        // false.
        return Json::parse(env->kernel.attrs(id).value("custom-record", "null"));
    }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : env->kernel.toasts()) {
            out.push_back(t.msg);
        }
        return out;
    }

    std::unique_ptr<RealPicGo> picgo;
    std::unique_ptr<stub::ServiceEnv> env;
};

// The link inside "![](link)".
std::string link_in(const std::string& markdown) {
    // Takes the text between the first "](" and the next ")" after it.
    const auto open = markdown.find("](");
    return markdown.substr(open + 2, markdown.find(')', open) - open - 2);
}

TEST_F(RealPicGoRoutes, EveryKindOfPictureOnceAndTheSecondRunSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    stub::FakeWeb web;
    web.put("/pics/web.png", {picture("tiny.png")});
    // The service reads it once, so PicGo's own fetch gets 404 and that picture must stay as
    // written.
    OnceServed vanishing(picture("tiny.gif"));
    struct Kind {
        std::string id;
        std::string markdown;
        std::string bytes;  // what PicGo must store; empty: the paragraph stays as it was
    };
    asset("tiny.png", picture("tiny.png"));
    asset("tiny.jpg", picture("tiny.jpg"));
    asset("tiny.webp", picture("tiny.webp"));
    asset("tiny.gif", picture("tiny.gif"));
    asset("海边日落.png", picture("tiny.png") + "sunset");
    asset("notes.txt", "not a picture");
    asset("海边 日落 (1).png", picture("tiny.png") + "spaced");
    // Each row is a paragraph, its markdown, and the bytes PicGo must end up storing for it.
    const std::vector<Kind> kinds = {
        {stub::block_id("p1"), "![](assets/tiny.png)", picture("tiny.png")},
        {stub::block_id("p2"), "![照片](assets/tiny.jpg)", picture("tiny.jpg")},
        {stub::block_id("p3"), "![](assets/tiny.webp)", picture("tiny.webp")},
        {stub::block_id("p4"), "![](assets/tiny.gif)", picture("tiny.gif")},
        {stub::block_id("p5"), "![](assets/海边日落.png)", picture("tiny.png") + "sunset"},
        {stub::block_id("p6"), "![](assets/notes.txt)", ""},  // not a picture: never sent
        // Stored with raw spaces, shown by SQL with "%20": found in the block all the same.
        {stub::block_id("p7"), "![](assets/海边 日落 (1).png)", picture("tiny.png") + "spaced"},
        {stub::block_id("p8"), "![](" + web.url("/pics/web.png") + ")", picture("tiny.png")},
        {stub::block_id("p9"), "![](" + vanishing.url() + ")", ""},
    };
    for (const auto& kind : kinds) {
        env->kernel.add_paragraph(kind.id, kDoc, kind.markdown);
    }

    ASSERT_EQ(upload_document().text, kOk);
    int uploaded = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.id);
        const std::string markdown = env->kernel.markdown(kind.id);
        // Rows with no expected bytes must keep their markdown and get no record entry.
        if (kind.bytes.empty()) {
            EXPECT_EQ(markdown, kind.markdown);
            EXPECT_FALSE(record(kDoc).contains(kind.id));
            continue;
        }
        ++uploaded;
        const std::string link = link_in(markdown);
        // The rewritten link must lead to exactly the bytes of the source picture, and the
        // document's record must map the block to that link.
        EXPECT_EQ(stored_under(link), kind.bytes) << markdown;
        EXPECT_EQ(record(kDoc)[kind.id], link);
    }
    // One toast per uploaded picture and one summary, which comes last.
    ASSERT_EQ(toast_texts().size(), static_cast<std::size_t>(uploaded) + 1);
    EXPECT_EQ(toast_texts().back(), "已上传文件 amount:" + std::to_string(uploaded));
    // PicGo could not fetch the vanished picture and said so; its reason reaches our log.
    EXPECT_NE(log("api_remote")
                  .find("[ERROR] api_remote - 上传失败 | pic_path:" + vanishing.url() +
                        " err:All uploads failed"),
              std::string::npos)
        << log("api_remote");

    // Every picture is where the first run put it: nothing is sent or rewritten.
    const std::string first_record = env->kernel.attrs(kDoc)["custom-record"];
    // Snapshot of everything PicGo stored after the first run, compared after the second.
    const auto stored = picgo->stored();
    // Clears updates and toasts so the checks below see only the second run.
    env->kernel.clear_history();
    // Starts watching now, so only lines written during the second run count as new.
    const stub::LogWatch successes(env->service->log_dir() + "/interface_remote.log");
    EXPECT_EQ(upload_document().text, kOk);
    EXPECT_TRUE(env->kernel.updates().empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    EXPECT_TRUE(successes.new_lines().empty());
    EXPECT_EQ(env->kernel.attrs(kDoc)["custom-record"], first_record);
    EXPECT_EQ(picgo->stored(), stored);
}

// A missing workspace picture ends the request during discovery, before anything is sent.
TEST_F(RealPicGoRoutes, AMissingFileEndsTheRequestBeforeAnyUpload) {
    ASSERT_NO_FATAL_FAILURE(start());
    asset("tiny.png", picture("tiny.png"));
    env->kernel.add_paragraph(stub::block_id("p1"), kDoc, "![](assets/tiny.png)");
    env->kernel.add_paragraph(stub::block_id("p2"), kDoc, "![](assets/missing.png)");
    // The request fails and nothing is stored, rewritten or toasted, not even the present
    // tiny.png.
    EXPECT_EQ(upload_document().status, 500);
    EXPECT_TRUE(picgo->stored().empty());
    EXPECT_TRUE(env->kernel.updates().empty());
    EXPECT_TRUE(env->kernel.toasts().empty());
}

// A database keeps asset links as they are, spaces included.
TEST_F(RealPicGoRoutes, ADatabaseCellAndItsSecondRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    stub::FakeWeb web;
    web.put("/pics/web.webp", {picture("tiny.webp")});
    asset("海边 日落.jpg", picture("tiny.jpg"));
    const Json view = stub::av_view_with_cells({stub::av_asset_cell(
        "r0", Json::array({stub::av_asset("image", "assets/海边 日落.jpg"),
                           stub::av_asset("image", web.url("/pics/web.webp"))}))});
    stub::add_database_block(env->kernel, stub::block_id("db1"), "20240101000000-view001");
    const std::string file = stub::av_file(env->workspace.path(), "20240101000000-view001");
    stub::write_text(file, dump_line(view));
    const Json body = {{"token", "tk"},
                       {"method", "uploadDatabaseResource"},
                       {"database_id", stub::block_id("db1")},
                       {"end_point", 2}};

    ASSERT_EQ(env->post("/siyuan/database", body).text, kOk);
    const Json written = Json::parse(stub::read_text(file));
    // The asset cell's two entries, in the order they were given to av_asset_cell.
    const Json& assets = written["keyValues"][1]["values"][0]["mAsset"];
    const std::string first = assets[0]["content"];
    const std::string second = assets[1]["content"];
    EXPECT_EQ(stored_under(first), picture("tiny.jpg"));
    EXPECT_EQ(stored_under(second), picture("tiny.webp"));
    // A database's record is the array of its new links, in cell order.
    EXPECT_EQ(record(stub::block_id("db1")), Json::array({first, second}));
    ASSERT_EQ(toast_texts().size(), 2u);
    EXPECT_EQ(toast_texts().back(), "已上传文件 amount:2");

    env->kernel.clear_history();
    EXPECT_EQ(env->post("/siyuan/database", body).text, kOk);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    // The second run leaves the database file exactly as the first run wrote it.
    EXPECT_EQ(Json::parse(stub::read_text(file)), written);
    EXPECT_EQ(record(stub::block_id("db1")), Json::array({first, second}));
}

TEST_F(RealPicGoRoutes, ARefusalCarriesPicGosReason) {
    // PicGo requires a secret the service never sends, so every upload is answered 401.
    ASSERT_NO_FATAL_FAILURE(start({.secret = "s3cret"}));
    asset("tiny.png", picture("tiny.png"));
    env->kernel.add_paragraph(stub::block_id("p1"), kDoc, "![](assets/tiny.png)");
    EXPECT_EQ(upload_document().text, kOk);
    // The refused upload leaves the paragraph as written while the reply is still kOk.
    EXPECT_EQ(env->kernel.markdown(stub::block_id("p1")), "![](assets/tiny.png)");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    // PicGo's own words for a request without its secret.
    EXPECT_NE(log("api_remote")
                  .find("[ERROR] api_remote - 上传失败 | pic_path:" +
                        (env->workspace / "assets/tiny.png") + " err:Unauthorized\n"),
              std::string::npos)
        << log("api_remote");
    EXPECT_NE(log("api_base").find("code:401"), std::string::npos);
}

TEST_F(RealPicGoRoutes, ARelativeWorkspaceIsSentAsAnAbsolutePath) {
    stub::TempDir service_folder;
    // An empty data_dir with the service started in service_folder, so assets resolve under that
    // folder.
    ASSERT_NO_FATAL_FAILURE(start({}, {.cwd = service_folder.path()}, ""));
    stub::write_text(service_folder / "assets/tiny.png", picture("tiny.png"));
    env->kernel.add_paragraph(stub::block_id("p1"), kDoc, "![](assets/tiny.png)");
    EXPECT_EQ(upload_document().text, kOk);
    // PicGo stored the picture, which shows the service sent it a path it could open.
    EXPECT_EQ(stored_under(link_in(env->kernel.markdown(stub::block_id("p1")))),
              picture("tiny.png"));
}

}  // namespace
