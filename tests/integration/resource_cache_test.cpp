// The workspace's resource cache, built and read back in-process against the shared stand-in.
#include <gtest/gtest.h>

#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "interface/local.h"
#include "support/picture_bytes.h"
#include "support/process_kernel.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/async.h"
#include "tools/file.h"

namespace {

// Fixture that points the process-wide SiyuanConfig at a fresh temporary workspace, clears the
// Record singleton and seeds a new fake kernel with one document holding two picture paragraphs
// and one text paragraph, whose pictures are written under assets.
class ResourceCache : public testing::Test {
  protected:
    void SetUp() override {
        // The copy is taken before any field changes, so TearDown can put back the singleton that
        // other tests in the process share.
        saved_ = SiyuanConfig::instance();
        SiyuanConfig& config = SiyuanConfig::instance();
        config.data_dir = workspace.path();
        config.assets_path = workspace / "assets";
        config.record_path = workspace.path();
        config.header = {{"Authorization", "t"}};
        // Replacing Record with a default one keeps state from an earlier test out of this one.
        Record::instance() = Record();
        stub::FakeKernel& kernel = stub::fresh_process_kernel();
        kernel.add_document("d1", "旅行");
        kernel.add_paragraph("p1", "d1", "![](assets/photo-2023-05.png)");
        // This paragraph adds alt text, a space in the file name and a title, and is still
        // expected to yield a cache entry.
        kernel.add_paragraph("p2", "d1", "![a](assets/my cat.png \"t\")");
        // It has no picture, so the built cache holds two entries, not three.
        kernel.add_paragraph("p3", "d1", "text only");
        stub::write_text(workspace / "assets/photo-2023-05.png", stub::png("photo"));
        stub::write_text(workspace / "assets/my cat.png", stub::png("cat"));
    }
    void TearDown() override { SiyuanConfig::instance() = saved_; }

    stub::TempDir workspace;
    SiyuanConfig saved_;
};

TEST_F(ResourceCache, LoadingAfterARebuildGivesTheSameMap) {
    Json built;
    Json loaded;
    Json renewed;
    run_to_end([&]() -> Task<void> {
        // The argument true asks for a rebuild; the call yields the resource map and the cache
        // JSON built from it.
        auto [resources, cache] = co_await ISiyuan::get_resource_record(true);
        built = cache;
        // The rebuild keeps digests and sizes, never the picture bytes.
        for (const auto& [id, resource] : resources) {
            EXPECT_TRUE(resource->file.empty()) << id;
            EXPECT_EQ(resource->file_md5.size(), 32u) << id;
        }
        // find gives nullptr for a missing id, and the && chain stops there before dereferencing.
        const ResourcePtr* photo = resources.find("p1");
        EXPECT_TRUE(photo != nullptr &&
                    (*photo)->file_md5 == get_file_info(stub::png("photo")).md5 &&
                    (*photo)->file_size == 13);
        // false reads the saved cache back; true rebuilds it from the files again.
        loaded = co_await ISiyuan::instance().load_cache(false);
        renewed = co_await ISiyuan::instance().load_cache(true);
    });
    EXPECT_EQ(built.size(), 2u);
    EXPECT_EQ(built["p1"]["filename"], "photo-2023-05.png");
    EXPECT_EQ(loaded, built);  // same members in the same order
    // A rebuild reads the files again; the order of completion may differ, the content may not.
    EXPECT_EQ(nlohmann::json(renewed), nlohmann::json(built));
    // The name file is parsed before comparing, so its layout and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(stub::read_text(workspace / "siyuan_name.json")),
              nlohmann::json({{"photo_2023.png", 1}, {"my cat.png", 1}}));
}

// The missing-file case comes first; writing malformed text afterwards turns the failure from
// system_error into parse_error.
TEST_F(ResourceCache, LoadingWithoutACacheFileRaises) {
    EXPECT_THROW(
        run_to_end([&]() -> Task<void> { co_await ISiyuan::instance().load_cache(false); }),
        std::system_error);
    stub::write_text(workspace / "siyuan.json", "{broken");
    EXPECT_THROW(
        run_to_end([&]() -> Task<void> { co_await ISiyuan::instance().load_cache(false); }),
        Json::parse_error);
}

}  // namespace
