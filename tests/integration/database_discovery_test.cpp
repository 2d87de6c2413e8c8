// Finding a database's view file and reading its asset cells, in-process against the shared
// stand-in kernel.
#include <gtest/gtest.h>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "interface/local.h"
#include "support/attribute_view.h"
#include "support/fake_kernel_views.h"
#include "support/fake_web.h"
#include "support/log_watch.h"
#include "support/picture_bytes.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/async.h"
#include "tools/file.h"

namespace {

// The database block "db1" points at this view id and write_view puts the file under it;
// NothingToReadGivesNoCellsAndNoDocument points other blocks at other spellings of it, which must
// find no file.
constexpr const char* kViewId = "20241020153012-k3v9x2a";

using stub::av_asset;
using stub::av_asset_cell;
using stub::png;

// Each test gets a fresh process kernel, a temporary workspace set as SiyuanConfig's data_dir, a
// web server and an emptied Record; the global config is saved and put back around the test.
class DatabaseDiscovery : public testing::Test {
  protected:
    void SetUp() override {
        // The config is copied before data_dir is changed, so TearDown can restore it and later
        // tests in the process do not keep pointing at a deleted temporary directory.
        saved_ = SiyuanConfig::instance();
        SiyuanConfig::instance().data_dir = workspace.path();
        // Record is a process-wide instance, so it is emptied here; ReadsEveryAssetCell checks
        // that discovery leaves its name empty.
        Record::instance() = Record();
        stub::add_database_block(kernel, "db1", kViewId);
    }
    void TearDown() override { SiyuanConfig::instance() = saved_; }

    // Writes the text as it is at the view file of kViewId, so the raising test can store text
    // that is not JSON.
    void write_view(const std::string& text) {
        stub::write_text(stub::av_file(workspace.path(), kViewId), text);
    }

    // Runs async_get_database_resource to completion on the test thread; an exception from it
    // leaves discover, which AMalformedViewOrAnUnreadableFileRaises relies on.
    ISiyuan::DatabaseResources discover(const std::string& block_id = "db1") {
        ISiyuan::DatabaseResources found;
        run_to_end([&]() -> Task<void> {
            found = co_await ISiyuan::async_get_database_resource(SQLWhere::block(block_id));
        });
        return found;
    }

    stub::FakeKernel& kernel = stub::fresh_process_kernel();
    stub::TempDir workspace;
    stub::FakeWeb web;
    SiyuanConfig saved_;
};

TEST_F(DatabaseDiscovery, ReadsEveryAssetCellOfEveryAssetColumnInOrder) {
    stub::write_text(workspace / "assets/photo-20240101-abc.png", png("photo"));
    stub::write_text(workspace / "outside/l.png", png("local"));
    web.put("/w.png", {png("web")});
    // A cell typed mAsset but with no mAsset member: it still becomes a cell (cells[2]), with no
    // urls and a null ref, and is the source of the single warning checked below.
    const Json skipped_cell = {{"id", "no-assets"}, {"type", "mAsset"}, {"note", "名"}};
    Json view = stub::av_view_with_cells({
        av_asset_cell("c1", {av_asset("file", "assets/trip.pdf", "行程.pdf"),
                             av_asset("image", "assets/photo-20240101-abc.png"),
                             av_asset("image", web.url("/missing.png"))}),
        av_asset_cell("c2", Json::array()),
        skipped_cell,
        {{"id", "other"},
         {"type", "block"},
         {"mAsset", Json::array({av_asset("image", web.url("/w.png"))})}},
        av_asset_cell("c3", {av_asset("image", web.url("/w.png")),
                             av_asset("image", workspace / "outside/l.png")}),
    });
    // A second asset column, and a column of another type whose cells hold assets all the same.
    Json second = view["keyValues"][1];
    // The copied column is the asset column, now holding only c4; it is appended, so c4 becomes
    // the fifth cell.
    second["values"] =
        Json::array({av_asset_cell("c4", Json::array({av_asset("image", web.url("/w.png"))}))});
    view["keyValues"].push_back(second);
    // Column 0 is of another type; its cell gets assets too, yet it is not read, which keeps the
    // count at five.
    view["keyValues"][0]["values"][0]["mAsset"] =
        Json::array({av_asset("image", web.url("/w.png"))});
    write_view(dump_line(view));
    // Both watchers start before discover, so only lines written during this discovery are
    // matched.
    stub::LogWatch local_log(stub::logger_file("interface_local"));
    stub::LogWatch base_log(stub::logger_file("api_base"));

    const ISiyuan::DatabaseResources found = discover();

    // Five cells: c1, c2, the cell without assets and c3 from the asset column, and c4 from the
    // appended column; the block-typed "other" cell and column 0 give none.
    ASSERT_EQ(found.cells.size(), 5u);
    ASSERT_TRUE(found.document);
    EXPECT_EQ(found.path, stub::av_file(workspace.path(), kViewId));
    const auto& c1 = *found.cells[0];
    ASSERT_EQ(c1.urls.size(), 1u);
    // urls is keyed by the asset's position in the cell: the pdf at 0 and the missing web picture
    // at 2 are left out, so only key 1 is there.
    const DataBaseResourceInfo& photo = *c1.urls.at(1);
    EXPECT_EQ(photo.filename, "photo-20240101-abc.png");
    EXPECT_EQ(photo.path, workspace / "assets/photo-20240101-abc.png");
    EXPECT_EQ(photo.type, ResourceType::SIYUAN);
    EXPECT_EQ(photo.link, "assets/photo-20240101-abc.png");
    EXPECT_EQ(photo.md5, get_file_info(png("photo")).md5);
    EXPECT_EQ(photo.file_size, 13);
    // filenames is built from the urls kept, not from every asset of the cell.
    EXPECT_EQ(c1.filenames, "photo-20240101-abc.png");
    EXPECT_EQ(c1.key_id, "20241020153014-bbbb002");
    EXPECT_EQ(c1.item_id, "20241020153020-c1");
    // The cell's assets are the document's own, all three of them.
    EXPECT_EQ(c1.ref, &(*found.document)["keyValues"][1]["values"][0]["mAsset"]);
    EXPECT_EQ(c1.ref->size(), 3u);

    EXPECT_TRUE(found.cells[1]->urls.empty());
    EXPECT_EQ(found.cells[1]->filenames, "");
    // The cell without assets is empty, after its warning below.
    EXPECT_TRUE(found.cells[2]->urls.empty());
    EXPECT_EQ(found.cells[2]->ref, nullptr);
    const auto& c3 = *found.cells[3];
    // Names are joined with ", " in asset order; a web link and a path outside the workspace's
    // assets both count.
    EXPECT_EQ(c3.filenames, "w.png, l.png");
    EXPECT_EQ(c3.urls.at(0)->path, web.url("/w.png"));
    EXPECT_EQ(c3.urls.at(0)->type, ResourceType::WEB);
    // A path outside the workspace's assets folder is LOCAL, while one under it (photo above) is
    // SIYUAN.
    EXPECT_EQ(c3.urls.at(1)->path, workspace / "outside/l.png");
    EXPECT_EQ(c3.urls.at(1)->type, ResourceType::LOCAL);
    EXPECT_EQ(found.cells[4]->ref, &(*found.document)["keyValues"][3]["values"][0]["mAsset"]);

    const auto warnings = local_log.matching("[WARNING]");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ISiyuan.async_get_database_resource | 未找到资源key | "
                               "key:mAsset row_resource:" +
                               dump_line(skipped_cell)),
              std::string::npos)
        << warnings[0];
    // The missing web picture is fetched once and logged by api_base, without making discovery
    // fail.
    EXPECT_EQ(base_log.matching("async_get_file_data | url:" + web.url("/missing.png")).size(), 1u);
    EXPECT_TRUE(Record::instance().name.empty());
}

// Each block must give nothing and raise nothing: no such block, a paragraph carrying the view id,
// an av block without an id, two changed spellings of the id, and an id with no file.
TEST_F(DatabaseDiscovery, NothingToReadGivesNoCellsAndNoDocument) {
    write_view(stub::fixture_text("attribute-view.json"));
    kernel.add_paragraph("p1", "doc", "data-av-id=\"" + std::string(kViewId) + "\"");
    kernel.add_block({{"id", "no-id"}, {"type", "av"}, {"markdown", "<div></div>"}});
    stub::add_database_block(kernel, "upper", "20241020153012-K3V9X2A");
    stub::add_database_block(kernel, "underscore", "20241020153012_k3v9x2a");
    stub::add_database_block(kernel, "no-file", "20241020153012-nofile1");
    for (const char* block : {"nowhere", "p1", "no-id", "upper", "underscore", "no-file"}) {
        const ISiyuan::DatabaseResources found = discover(block);
        EXPECT_TRUE(found.cells.empty()) << block;
        EXPECT_FALSE(found.document) << block;
        EXPECT_EQ(found.path, "") << block;
    }
}

TEST_F(DatabaseDiscovery, AViewWithoutAssetColumnGivesNoCells) {
    Json view = Json::parse(stub::fixture_text("attribute-view.json"));
    // keyValues[1] is the fixture's asset column; without it there is nothing to read.
    view["keyValues"].erase(1);
    write_view(dump_line(view));
    const ISiyuan::DatabaseResources found = discover();
    EXPECT_TRUE(found.cells.empty());
}

// A percent-encoded link, a cell without an mAsset member and a column without a values member,
// written through stub::go_json rather than dump_line.
TEST_F(DatabaseDiscovery, ShapesTheKernelWritesForEmptyColumnsAndCellsAreEmpty) {
    stub::write_text(workspace / "assets/my cat.png", png("cat"));
    Json view = stub::av_view_with_cells(
        {av_asset_cell("c1", Json::array({av_asset("image", "assets/my%20cat.png")})),
         {{"id", "c2"},
          {"keyID", "20241020153014-bbbb002"},
          {"blockID", "r2"},
          {"type", "mAsset"}}});
    Json new_column = view["keyValues"][1];
    new_column["key"]["id"] = "20241020153099-newcol1";
    new_column.erase("values");
    view["keyValues"].push_back(new_column);
    write_view(stub::go_json(view));

    const ISiyuan::DatabaseResources found = discover();
    ASSERT_EQ(found.cells.size(), 2u);
    ASSERT_EQ(found.cells[0]->urls.size(), 1u);
    EXPECT_EQ(found.cells[0]->urls.at(0)->md5, get_file_info(png("cat")).md5);
    // The link "assets/my%20cat.png" is decoded to the file "assets/my cat.png", whose bytes give
    // the md5.
    EXPECT_EQ(found.cells[0]->urls.at(0)->path, workspace / "assets/my cat.png");
    EXPECT_EQ(found.cells[0]->filenames, "my cat.png");  // decoded, the name stored elsewhere
    EXPECT_TRUE(found.cells[1]->urls.empty());
    EXPECT_EQ(found.view_id, kViewId);
}

// Each text must raise: truncated JSON, no keyValues, a key without type, a cell without type, an
// asset without type, an asset without content, and an asset naming a workspace file that does not
// exist, unlike the missing web picture above, which is only logged.
TEST_F(DatabaseDiscovery, AMalformedViewOrAnUnreadableFileRaises) {
    const Json picture = av_asset("image", "assets/a.png");
    auto with_cell = [](Json cell) { return dump_line(stub::av_view_with_cells({cell})); };
    Json no_key_type = Json::parse(stub::fixture_text("attribute-view.json"));
    no_key_type["keyValues"][0]["key"].erase("type");
    stub::write_text(workspace / "assets/a.png", png("a"));
    const std::string texts[] = {
        R"({"keyValues": [)",
        R"({"spec": 3})",
        dump_line(no_key_type),
        with_cell({{"id", "x"}, {"mAsset", Json::array({picture})}}),
        with_cell(av_asset_cell("c", Json::array({Json{{"content", "assets/a.png"}}}))),
        with_cell(av_asset_cell("c", Json::array({Json{{"type", "image"}}}))),
        with_cell(av_asset_cell("c", Json::array({av_asset("image", "assets/gone.png")}))),
    };
    for (const auto& text : texts) {
        write_view(text);
        EXPECT_ANY_THROW(discover()) << text;
    }
}

}  // namespace
