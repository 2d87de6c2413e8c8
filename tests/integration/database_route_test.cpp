// Uploading a database's pictures through POST /siyuan/database, end to end against the
// stand-in kernel, upload tool and web server.
#include <gtest/gtest.h>

#include "support/attribute_view.h"
#include "support/fake_picgo.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"
#include "tools/string.h"

namespace {

using stub::av_asset;
using stub::av_asset_cell;

// Replies are compared as whole text, so this is the exact body of a successful request.
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";
// The web prefix used in the fixture files; tests replace it with the local web server's url so
// fetches stay local.
constexpr const char* kFixtureWeb = "https://example.invalid/pics/";
const std::string kDb = stub::block_id("db1");
constexpr const char* kAssetKey = "20241020153014-bbbb002";  // the fixture's asset column

// Each test starts its own service, pointed at its own upload tool; SetUp sets token "tk" and a
// remote_path equal to the tool's link prefix, so links the tool hands out are this end point's
// own.
class DatabaseRoute : public testing::Test {
  protected:
    void SetUp() override {
        const Json picgo_part = {{"picgo", {{"remote_path", picgo.link_prefix()}}}};
        ASSERT_EQ(env.configure("tk", picgo_part).json["data"]["result"], true);
    }

    // end_point 2 is the one the tests expect to work;
    // AnEndPointWithoutReceiverOrRemotePathFailsAfterDiscovery shows 0 and 3 failing.
    stub::JsonReply upload(const std::string& database_id, int end_point = 2) {
        return env.post("/siyuan/database", {{"token", "tk"},
                                             {"method", "uploadDatabaseResource"},
                                             {"database_id", database_id},
                                             {"end_point", end_point}});
    }

    void add_view(const std::string& block_id, const std::string& view_id,
                  const std::string& text) {
        stub::add_database_block(env.kernel, block_id, view_id);
        stub::write_text(view_file(view_id), text);
    }
    std::string view_file(const std::string& view_id) const {
        return stub::av_file(env.workspace.path(), view_id);
    }
    std::string view_text(const std::string& view_id) const {
        return stub::read_text(view_file(view_id));
    }
    // Returns a null Json when the block has no custom-record, so comparing it with an array fails
    // instead of throwing.
    Json record(const std::string& block_id) const {
        const Json attrs = env.kernel.attrs(block_id);
        return attrs.contains("custom-record")
                   ? Json::parse(attrs["custom-record"].get<std::string>())
                   : Json();
    }
    void set_record(const std::string& block_id, const Json& links) {
        env.kernel.set_attrs(block_id, {{"custom-record", dump_line(links)}});
    }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : env.kernel.toasts())
            out.push_back(t.msg);
        return out;
    }
    // Clears the kernel's history and resets the upload tool, so checks on a second run see only
    // the calls, uploads and toasts of that run.
    void forget_history() {
        env.kernel.clear_history();
        picgo.reset();
    }
    // A picture of the workspace, told apart by `tail`; its link.
    std::string asset(const std::string& name, const std::string& tail) {
        stub::write_text(env.workspace / ("assets/" + name), stub::png(tail));
        return "assets/" + name;
    }

    stub::FakePicGo picgo;
    stub::FakeWeb web;
    // Members are built in declaration order, so picgo exists before its url is read here.
    stub::ServiceEnv env{stub::ServiceOptions{.picgo_url = picgo.url()}};
};

// The new link goes through the kernel, which keeps the view in its cache and saves it itself,
// whichever member name for the row its version reads; a kernel without the cell call gets the
// view file written in one line instead.
TEST_F(DatabaseRoute, TheRealViewKeepsEverythingButTheReplacedLink) {
    const std::string beach = "beach-20241020153030-abc1234.png";
    const std::string view_id = "20241020153012-k3v9x2a";
    const std::string web_base = web.url("/pics/");  // nothing served there: the fetch fails
    // The fixture's web links now point at web_base, where nothing is served, so only the
    // workspace beach picture gets uploaded.
    const std::string original =
        replace_all(stub::fixture_text("attribute-view.json"), kFixtureWeb, web_base);
    std::string expected = stub::fixture_text("attribute-view-uploaded.json");
    expected =
        replace_all(replace_all(expected, "{picgo}", picgo.link_prefix()), kFixtureWeb, web_base);
    // Four kernels: the cell call as current, both row member names, row id only, and no cell
    // call, which makes the service write the view file itself.
    const stub::AvCalls kernels[] = {stub::AvCalls::current, stub::AvCalls::both,
                                     stub::AvCalls::row_id_only, stub::AvCalls::missing};
    for (const auto calls : kernels) {
        SCOPED_TRACE(static_cast<int>(calls));
        // reset drops the kernel's views, attributes and data dir, so the data dir, the cell
        // calls, the picture and the view are set again on each pass.
        env.kernel.reset();
        env.kernel.set_data_dir(env.workspace.path());
        env.kernel.set_av_calls(calls);
        asset(beach, "beach-bytes");
        add_view(kDb, view_id, original);
        picgo.reset();

        EXPECT_EQ(upload(kDb).text, kOk);
        EXPECT_EQ(picgo.locations(), std::vector<std::string>{env.workspace / ("assets/" + beach)});
        // Two toasts: the uploaded names, then the count.
        EXPECT_EQ(toast_texts(),
                  (std::vector<std::string>{"已上传文件 file:" + beach, "已上传文件 amount:1"}));
        EXPECT_EQ(record(kDb), Json::array({picgo.link_for(beach)}));
        if (calls != stub::AvCalls::missing) {
            // The kernel sets the cell's updatedAt on write; it must be later than the fixture's,
            // then is copied in so the rest of the view has to match exactly.
            Json through_kernel = Json::parse(expected);
            Json& cell = through_kernel["keyValues"][1]["values"][0];
            const Json held = env.kernel.view(view_id);
            EXPECT_GT(held["keyValues"][1]["values"][0]["updatedAt"], cell["updatedAt"]);
            cell["updatedAt"] = held["keyValues"][1]["values"][0]["updatedAt"];
            EXPECT_EQ(held, through_kernel);
            env.kernel.save_view(view_id);  // a later save in the application keeps the link
            EXPECT_EQ(Json::parse(view_text(view_id)), through_kernel);
        } else {
            // Without the cell call the file is written by the service and must equal the expected
            // fixture text byte for byte.
            EXPECT_EQ(view_text(view_id), expected);
        }
        // Kept to check that the second run leaves the file as this run wrote it.
        const std::string written = view_text(view_id);

        // The new link is covered now: nothing is sent, and nothing changes.
        forget_history();
        EXPECT_EQ(upload(kDb).text, kOk);
        EXPECT_TRUE(picgo.locations().empty());
        EXPECT_EQ(view_text(view_id), written);
        EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
        EXPECT_EQ(record(kDb), Json::array({picgo.link_for(beach)}));
    }
}

TEST_F(DatabaseRoute, AnEditToTheCellMeanwhileIsKept) {
    const std::string view_id = "20240101000000-view001";
    const Json assets = Json::array(
        {av_asset("image", asset("a.png", "a")), av_asset("image", asset("b.png", "b"))});
    add_view(kDb, view_id, dump_line(stub::av_view_with_cells({av_asset_cell("r0", assets)})));
    // The row id the helper gives row "r0"; the warning below names it.
    const std::string item = "20241020153020-r0";
    // While the pictures are uploaded, the user relinks b and adds a picture.
    Json edited = assets;
    edited[1]["content"] = "assets/b-edited.png";
    edited.push_back(av_asset("image", "assets/c.png"));
    // The edit lands just before the service reads the view again, after the pictures were
    // uploaded from the first read.
    env.kernel.before_next_call("/api/av/getAttributeView", [&] {
        env.kernel.edit_cell(view_id, kAssetKey, item, {{"mAsset", edited}});
    });

    EXPECT_EQ(upload(kDb).text, kOk);
    Json expected = edited;
    // Only a's link is replaced; b now points elsewhere, so its new copy goes nowhere, and the
    // added c stays as the user left it.
    expected[0]["content"] = picgo.link_for("a.png");
    const Json held = env.kernel.view(view_id);
    EXPECT_EQ(held["keyValues"][1]["values"][0]["mAsset"], expected);
    EXPECT_EQ(Json::parse(view_text(view_id))["keyValues"][1]["values"][0]["mAsset"], expected);
    // b's copy is linked from nowhere: neither recorded nor counted, but named in the log.
    EXPECT_EQ(record(kDb), Json::array({picgo.link_for("a.png")}));
    // Both uploads are named, but the amount counts only linked copies: 1.
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"已上传文件 file:a.png, b.png", "已上传文件 amount:1"}));
    const std::string log = stub::read_text(env.service->log_dir() + "/control.log");
    EXPECT_NE(log.find("[WARNING] control - SiyuanControl.upload_database_resource | copy not "
                       "linked from its cell | key:" +
                       std::string(kAssetKey) + " item:" + item +
                       " url:assets/b.png new_url:" + picgo.link_for("b.png")),
              std::string::npos)
        << log;
}

// A percent-encoded link, a row without mAsset and a column without values; only the first cell
// changes.
TEST_F(DatabaseRoute, EmptyColumnsCellsWithoutAssetsAndEscapedLinksAreRead) {
    const std::string view_id = "20240101000000-view001";
    asset("my cat.png", "cat");
    Json view = stub::av_view_with_cells(
        {av_asset_cell("r0", Json::array({av_asset("image", "assets/my%20cat.png")})),
         {{"id", "20241020153030-r1"},
          {"keyID", kAssetKey},
          {"blockID", "20241020153020-r1"},
          {"type", "mAsset"}}});
    Json new_column = view["keyValues"][1];
    new_column["key"]["id"] = "20241020153099-newcol1";
    new_column.erase("values");
    view["keyValues"].push_back(new_column);
    add_view(kDb, view_id, view.dump());

    EXPECT_EQ(upload(kDb).text, kOk);
    EXPECT_EQ(picgo.locations(), std::vector<std::string>{env.workspace / "assets/my cat.png"});
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"已上传文件 file:my cat.png", "已上传文件 amount:1"}));
    const Json held = env.kernel.view(view_id);
    EXPECT_EQ(held["keyValues"][1]["values"][0]["mAsset"][0]["content"],
              picgo.link_for("my cat.png"));
    // The cell that had no mAsset member is not given one.
    EXPECT_FALSE(held["keyValues"][1]["values"][1].contains("mAsset"));
}

// Each asset of a pruning case: a picture the upload tool handed out earlier ("=name"), or a
// new workspace picture ("+name").
struct PruneCase {
    const char* what;
    std::vector<std::vector<std::string>> cells;
    // A name containing '.' becomes picgo.link_for(name); a name without one, such as "x", is kept
    // as a plain link.
    std::vector<std::string> recorded;  // names of handed-out pictures, or other links
    // The record after the first run, as names like recorded.
    std::vector<std::string> expected;
    // How many pictures the upload tool receives, one per "+" asset.
    int uploads;
};

// Record links absent from the database are dropped and the rest keep their order, new links going
// last: for "three cells", {x, a, b, y, c} becomes {a, b, c, n}.
TEST_F(DatabaseRoute, CoveredCellsKeepTheDatabasesLinksAndDropTheRest) {
    const PruneCase cases[] = {
        {"one cell", {{"=a.png"}}, {"x", "a.png", "y"}, {"a.png"}, 0},
        {"two cells", {{"=a.png"}, {"=b.png"}}, {"a.png", "x", "b.png"}, {"a.png", "b.png"}, 0},
        {"an empty cell beside a covered one", {{}, {"=a.png"}}, {"a.png", "x"}, {"a.png"}, 0},
        {"three cells, one with a new picture",
         {{"=a.png"}, {"+n.png"}, {"=b.png", "=c.png"}},
         {"x", "a.png", "b.png", "y", "c.png"},
         {"a.png", "b.png", "c.png", "n.png"},
         1},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own block and view, so cases in the same service do not see each
        // other.
        const std::string block = stub::block_id("db" + std::to_string(++number));
        const std::string view_id = "20240101000000-view00" + std::to_string(number);
        std::vector<Json> cells;
        for (const auto& names : c.cells) {
            Json assets = Json::array();
            for (const auto& name : names) {
                const std::string file = name.substr(1);
                // "=" makes the tool serve the picture and returns its link, as if handed out
                // earlier; "+" writes a new workspace picture.
                const std::string content = name[0] == '='
                                                ? picgo.serve(file, stub::png(file + "-bytes"))
                                                : asset(file, "new");
                assets.push_back(av_asset("image", content));
            }
            cells.push_back(av_asset_cell("r" + std::to_string(cells.size()), assets));
        }
        add_view(block, view_id, dump_line(stub::av_view_with_cells(cells)));
        auto links = [&](const std::vector<std::string>& names) {
            Json out = Json::array();
            for (const auto& name : names)
                out.push_back(name.find('.') == std::string::npos ? name : picgo.link_for(name));
            return out;
        };
        set_record(block, links(c.recorded));
        forget_history();

        EXPECT_EQ(upload(block).text, kOk);
        EXPECT_EQ(record(block), links(c.expected));
        EXPECT_EQ(static_cast<int>(picgo.locations().size()), c.uploads);
        // Pictures already handed out and recorded are not fetched again.
        for (const auto& request : picgo.requests()) {
            EXPECT_NE(request.method, "GET") << request.target;
        }

        // A second run must upload nothing and leave the record as the first run left it.
        forget_history();
        EXPECT_EQ(upload(block).text, kOk);
        EXPECT_TRUE(picgo.locations().empty());
        EXPECT_EQ(record(block), links(c.expected));
        EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    }
}

// A link on another server is not under this end point's prefix, so it is uploaded even though
// recorded; the record first holds both links, {other, new}, and the second run drops other, which
// no cell links any more.
TEST_F(DatabaseRoute, ALinkOfTheOtherEndPointIsUploadedAndLaterPruned) {
    web.put("/123/a.png", {stub::png("a-bytes")});
    const std::string other = web.url("/123/a.png");
    add_view(kDb, "20240101000000-view001",
             dump_line(stub::av_view_with_cells(
                 {av_asset_cell("r0", Json::array({av_asset("image", other)}))})));
    set_record(kDb, Json::array({other}));

    EXPECT_EQ(upload(kDb).text, kOk);
    EXPECT_EQ(picgo.locations(), std::vector<std::string>{other});
    EXPECT_EQ(record(kDb), Json::array({other, picgo.link_for(other)}));
    const Json view = Json::parse(view_text("20240101000000-view001"));
    EXPECT_EQ(view["keyValues"][1]["values"][0]["mAsset"][0]["content"], picgo.link_for(other));

    forget_history();
    EXPECT_EQ(upload(kDb).text, kOk);
    EXPECT_TRUE(picgo.locations().empty());
    EXPECT_EQ(record(kDb), Json::array({picgo.link_for(other)}));
}

// A refused cell is left out (not recorded, counted or toasted) and the next cell still goes
// through the kernel; the view file is never written over by the service.
TEST_F(DatabaseRoute, ARefusedCellIsLeftOutAndTheNextCellGoesThrough) {
    // The reply given to one cell call, and the code and message the error line must carry.
    struct Case {
        const char* reply;
        const char* code_and_msg;
    };
    const Case cases[] = {
        {R"({"code":-1,"msg":"transaction failed","data":null})", "code:-1 msg:transaction failed"},
        // A kernel that did not understand the body: nothing written, no cell answered.
        {R"({"code":0,"msg":"","data":null})", "code:0 msg:"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::string block = stub::block_id("db" + std::to_string(++number));
        const std::string view_id = "20240101000000-view00" + std::to_string(number);
        const Json cells = {
            av_asset_cell("r0", Json::array({av_asset("image", asset("a.png", "a"))})),
            av_asset_cell("r1", Json::array({av_asset("image", asset("b.png", "b"))}))};
        add_view(block, view_id, dump_line(stub::av_view_with_cells({cells[0], cells[1]})));
        forget_history();
        // Only the next cell call gets this reply; the test does not assume which cell is written
        // first, and finds the refused one from the result.
        env.kernel.answer_next_with(stub::json_response(c.reply),
                                    "/api/av/setAttributeViewBlockAttr");

        EXPECT_EQ(upload(block).text, kOk);
        const Json held = env.kernel.view(view_id)["keyValues"][1]["values"];
        ASSERT_EQ(held.size(), 2u);
        const std::string names[] = {"a.png", "b.png"};
        // -1 until a cell with its new link is found; exactly one of the two may carry it, the
        // other keeps its workspace link.
        int landed = -1;
        for (int i = 0; i < 2; ++i) {
            const std::string content = held[i]["mAsset"][0]["content"];
            if (content == picgo.link_for(names[i])) {
                EXPECT_EQ(landed, -1) << "both cells were written";
                landed = i;
            } else {
                EXPECT_EQ(content, "assets/" + names[i]);
            }
        }
        ASSERT_NE(landed, -1);
        // With two cells, the refused one is the other index.
        const int refused = 1 - landed;
        EXPECT_EQ(record(block), Json::array({picgo.link_for(names[landed])}));
        EXPECT_EQ(toast_texts(), (std::vector<std::string>{"已上传文件 file:" + names[landed],
                                                           "已上传文件 amount:1"}));
        // The file equals the kernel's held view, so it was saved by the kernel and not written
        // over by the service.
        EXPECT_EQ(Json::parse(view_text(view_id)), env.kernel.view(view_id));
        const std::string log = stub::read_text(env.service->log_dir() + "/control.log");
        EXPECT_NE(log.find("[ERROR] control - DatabaseViewWriter.write_cell | kernel refused the "
                           "cell | call:setAttributeViewBlockAttr key:" +
                           std::string(kAssetKey) + " item:" +
                           cells[refused]["blockID"].get<std::string>() + " " + c.code_and_msg),
                  std::string::npos)
            << log;
    }
}

TEST_F(DatabaseRoute, AReadOnlyKernelLeavesTheDatabaseAsItWas) {
    const std::string view_id = "20240101000000-view001";
    const std::string original = dump_line(stub::av_view_with_cells(
        {av_asset_cell("r0", Json::array({av_asset("image", asset("a.png", "a"))}))}));
    add_view(kDb, view_id, original);
    // SQL still works but writes are refused: the picture is uploaded, yet the cell, the record
    // and the toasts stay untouched.
    env.kernel.set_read_only(stub::ReadOnly::sql_allowed);

    EXPECT_EQ(upload(kDb).text, kOk);
    EXPECT_EQ(picgo.locations().size(), 1u);
    EXPECT_EQ(view_text(view_id), original);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    // Not even an empty record is written here, unlike the run with the upload tool down, which
    // writes "[]".
    EXPECT_FALSE(env.kernel.attrs(kDb).contains("custom-record"));
    const std::string log = stub::read_text(env.service->log_dir() + "/control.log");
    EXPECT_NE(log.find("call:getAttributeView key:" + std::string(kAssetKey) +
                       " item:20241020153020-r0 code:-1 msg:This operation is not supported in "
                       "read-only mode"),
              std::string::npos)
        << log;
}

// The record write fails after the cells were written: the request fails, and the next run
// takes the links back from the pending file instead of uploading the pictures again.
TEST_F(DatabaseRoute, ARefusedRecordWriteFailsTheRequestAndLosesNothing) {
    const std::string view_id = "20240101000000-view001";
    const Json assets = Json::array(
        {av_asset("image", asset("a.png", "a")), av_asset("image", asset("b.png", "b"))});
    add_view(kDb, view_id, dump_line(stub::av_view_with_cells({av_asset_cell("r0", assets)})));
    // Only the next record write is refused, so the second run can write it.
    env.kernel.answer_next_with(
        stub::json_response(R"({"code":-1,"msg":"database is locked","data":null})"),
        "/api/attr/setBlockAttrs");
    // The pending file of this block, under the plugin's config folder.
    const std::string pending =
        env.workspace / ("plugins/plugin-brimwell/config/record/pending_record_" + kDb + ".json");

    // The cells already hold the new links when the record write fails, and the request answers
    // 500.
    EXPECT_EQ(upload(kDb).status, 500);
    const Json links = Json::array({picgo.link_for("a.png"), picgo.link_for("b.png")});
    const Json held = env.kernel.view(view_id)["keyValues"][1]["values"][0]["mAsset"];
    EXPECT_EQ(held[0]["content"], links[0]);
    EXPECT_EQ(held[1]["content"], links[1]);
    EXPECT_FALSE(env.kernel.attrs(kDb).contains("custom-record"));
    EXPECT_TRUE(stub::file_exists(pending));

    forget_history();
    // The second run takes the links from the pending file: nothing is uploaded, the record is
    // written and the pending file removed.
    EXPECT_EQ(upload(kDb).text, kOk);
    EXPECT_TRUE(picgo.locations().empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"此次操作未上传任何文件"});
    EXPECT_EQ(record(kDb), links);
    EXPECT_FALSE(stub::file_exists(pending));
}

// A kernel without the cell calls: the view file is read again just before the write, so a
// change the user made meanwhile (in another cell and in the same one) stays.
TEST_F(DatabaseRoute, TheFileFallbackKeepsChangesMadeMeanwhile) {
    env.kernel.set_av_calls(stub::AvCalls::missing);
    const std::string view_id = "20240101000000-view001";
    const Json pdf = av_asset("file", "assets/trip.pdf", "行程");
    const Json cells = {
        av_asset_cell("r0", Json::array({av_asset("image", asset("a.png", "a")), pdf})),
        av_asset_cell("r1", Json::array())};
    add_view(kDb, view_id, dump_line(stub::av_view_with_cells({cells[0], cells[1]})));
    Json renamed = pdf;
    renamed["name"] = "行程单";
    const Json added = av_asset("image", "assets/new.png");
    // Both edits land just before the service reads the file again: the pdf of r0 is renamed, and
    // r1, empty before, gets a picture.
    env.kernel.before_next_call("/api/av/getAttributeView", [&] {
        env.kernel.edit_cell(view_id, kAssetKey, cells[0]["blockID"],
                             {{"mAsset", Json::array({cells[0]["mAsset"][0], renamed})}});
        env.kernel.edit_cell(view_id, kAssetKey, cells[1]["blockID"],
                             {{"mAsset", Json::array({added})}});
    });

    EXPECT_EQ(upload(kDb).text, kOk);
    const Json written = Json::parse(view_text(view_id))["keyValues"][1]["values"];
    // r0 gets a's new link beside the renamed pdf; r1 keeps the user's picture as it was.
    EXPECT_EQ(written[0]["mAsset"],
              Json::array({av_asset("image", picgo.link_for("a.png")), renamed}));
    EXPECT_EQ(written[1]["mAsset"], Json::array({added}));
    EXPECT_EQ(record(kDb), Json::array({picgo.link_for("a.png")}));
}

TEST_F(DatabaseRoute, TwoOfThreeNewLinksChangeTwoCellsAndTheToastNamesAllThree) {
    const Json assets =
        Json::array({av_asset("image", asset("a.png", "a")), av_asset("image", asset("b.png", "b")),
                     av_asset("image", asset("c.png", "c"))});
    const Json view = stub::av_view_with_cells({av_asset_cell("r0", assets)});
    add_view(kDb, "20240101000000-view001", dump_line(view));
    // The tool refuses b, so only a and c get new links.
    picgo.fail(env.workspace / "assets/b.png", stub::PicGoFailure::Refused);

    EXPECT_EQ(upload(kDb).text, kOk);
    // The names list all three uploads tried, while the amount counts the two linked.
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"已上传文件 file:a.png, b.png, c.png",
                                                       "已上传文件 amount:2"}));
    Json expected = assets;
    expected[0]["content"] = picgo.link_for("a.png");
    expected[2]["content"] = picgo.link_for("c.png");
    const Json written = Json::parse(view_text("20240101000000-view001"));
    EXPECT_EQ(written["keyValues"][1]["values"][0]["mAsset"], expected);
    EXPECT_EQ(record(kDb), Json::array({picgo.link_for("a.png"), picgo.link_for("c.png")}));
}

// The view is not JSON: the request fails with 500 and the file, toasts and record stay as they
// were.
TEST_F(DatabaseRoute, AViewFileThatIsNotJsonEndsTheRequestAndStaysAsItWas) {
    add_view(kDb, "20240101000000-view001", "{\"keyValues\": [");
    EXPECT_EQ(upload(kDb).status, 500);
    EXPECT_EQ(view_text("20240101000000-view001"), "{\"keyValues\": [");
    EXPECT_TRUE(env.kernel.toasts().empty());
    EXPECT_FALSE(env.kernel.attrs(kDb).contains("custom-record"));
    // The service still answers afterwards, so the failed request did not take it down.
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
}

// Discovery still runs, the SQL lookup and the record read, before the request fails; nothing is
// uploaded or written.
TEST_F(DatabaseRoute, AnEndPointWithoutReceiverOrRemotePathFailsAfterDiscovery) {
    const std::string original = dump_line(stub::av_view_with_cells(
        {av_asset_cell("r0", Json::array({av_asset("image", asset("a.png", "a"))}))}));
    add_view(kDb, "20240101000000-view001", original);
    for (int end_point : {0, 3}) {
        SCOPED_TRACE(end_point);
        forget_history();
        EXPECT_EQ(upload(kDb, end_point).status, 500);
        const auto statements = env.kernel.statements();
        EXPECT_NE(std::find(statements.begin(), statements.end(),
                            "select * from blocks as b where b.id = '" + kDb + "'"),
                  statements.end());
        bool record_read = false;
        for (const auto& request : env.kernel.requests())
            record_read |= request.path == "/api/attr/getBlockAttrs";
        EXPECT_TRUE(record_read);
        EXPECT_EQ(view_text("20240101000000-view001"), original);
        EXPECT_FALSE(env.kernel.attrs(kDb).contains("custom-record"));
        EXPECT_TRUE(env.kernel.toasts().empty());
        EXPECT_TRUE(picgo.requests().empty());
    }
}

// A missing block, a paragraph and a database with no asset column all answer Ok and write
// nothing.
TEST_F(DatabaseRoute, NoDatabaseToReadAnswersOkAndWritesNothing) {
    const std::string paragraph = stub::block_id("p1");
    env.kernel.add_paragraph(paragraph, "doc", "text");
    Json no_assets = Json::parse(stub::fixture_text("attribute-view.json"));
    no_assets["keyValues"].erase(1);
    add_view(kDb, "20240101000000-view001", dump_line(no_assets));
    const std::string before = view_text("20240101000000-view001");
    for (const std::string& id : {stub::block_id("nowhere"), paragraph, kDb}) {
        EXPECT_EQ(upload(id).text, kOk) << id;
        EXPECT_FALSE(env.kernel.attrs(id).contains("custom-record")) << id;
    }
    EXPECT_TRUE(env.kernel.toasts().empty());
    EXPECT_EQ(view_text("20240101000000-view001"), before);
    // A method other than uploadDatabaseResource, even an empty one, gets the text "null".
    for (const char* method : {"", "uploadOne"}) {
        const Json body = {{"token", "tk"}, {"method", method}, {"database_id", kDb}};
        EXPECT_EQ(env.post("/siyuan/database", body).text, "null") << method;
    }
}

TEST(DatabaseRoutePicGoDown, EveryPictureLogsTwoLinesAndTheOperationGoesOn) {
    // Nothing listens on a free port, so every post to the upload tool fails.
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(stub::free_port()) + "/up";
    stub::ServiceEnv env({.picgo_url = endpoint});
    ASSERT_EQ(env.configure("tk", {{"picgo", {{"remote_path", "https://pics.example/"}}}})
                  .json["data"]["result"],
              true);
    stub::write_text(env.workspace / "assets/a.png", stub::png("a"));
    stub::write_text(env.workspace / "assets/b.png", stub::png("b"));
    const Json view = stub::av_view_with_cells({av_asset_cell(
        "r0",
        Json::array({av_asset("image", "assets/a.png"), av_asset("image", "assets/b.png")}))});
    stub::add_database_block(env.kernel, kDb, "20240101000000-view001");
    const std::string file = stub::av_file(env.workspace.path(), "20240101000000-view001");
    stub::write_text(file, view.dump());

    const Json body = {{"token", "tk"},
                       {"method", "uploadDatabaseResource"},
                       {"database_id", kDb},
                       {"end_point", 2}};
    EXPECT_EQ(env.post("/siyuan/database", body).text, kOk);

    const std::string base_log = stub::read_text(env.service->log_dir() + "/api_base.log");
    const std::string remote_log = stub::read_text(env.service->log_dir() + "/api_remote.log");
    // Each picture must log its failure in api_remote, and below, one post error each in api_base:
    // two pictures, two lines.
    for (const char* name : {"a.png", "b.png"}) {
        const std::string location = env.workspace / (std::string("assets/") + name);
        EXPECT_NE(remote_log.find("[ERROR] api_remote - 上传失败 | pic_path:" + location + " err:"),
                  std::string::npos)
            << remote_log;
    }
    const std::string post_line = "[ERROR] api_base - CommonRequest.Post | url:" + endpoint + " e:";
    std::size_t post_lines = 0;
    // Searching again from one past each match counts every occurrence of the line.
    for (auto at = base_log.find(post_line); at != std::string::npos;
         at = base_log.find(post_line, at + 1))
        ++post_lines;
    EXPECT_EQ(post_lines, 2u);
    EXPECT_EQ(env.kernel.toasts().size(), 1u);
    EXPECT_EQ(env.kernel.toasts().front().msg, "此次操作未上传任何文件");
    // Nothing changed: the view file stays as it was.
    EXPECT_EQ(stub::read_text(file), view.dump());
    // The record is still written, as an empty list.
    EXPECT_EQ(env.kernel.attrs(kDb)["custom-record"], "[]");
}

}  // namespace
