/*
 * Builds test data for database views: JSON for asset cells and whole views in the note
 * application's format, and database blocks in the fake kernel that name a view. av_asset values
 * go into av_asset_cell, the cells go into av_view_with_cells, and the view is written where
 * av_file says the service looks for it.
 */
#include "support/attribute_view.h"

#include "support/temp_dir.h"

namespace stub {

std::string fixture_text(const std::string& name) {
    // BRIMWELL_FIXTURES is a build-time macro holding the fixtures directory, so the path does not
    // depend on the working directory.
    return read_text(std::string(BRIMWELL_FIXTURES) + "/" + name);
}

Json av_asset(const std::string& type, const std::string& content, const std::string& name) {
    return {{"type", type}, {"name", name}, {"content", content}};
}

Json av_asset_cell(const std::string& row_id, Json assets) {
    // The cell and row-block ids end in the same `row_id`, so a test can tie each cell to its row.
    return {{"id", "20241020153030-" + row_id},
            {"keyID", "20241020153014-bbbb002"},
            {"blockID", "20241020153020-" + row_id},
            {"type", "mAsset"},
            {"createdAt", 1729409430000},
            {"updatedAt", 1729409431000},
            {"mAsset", std::move(assets)}};
}

Json av_view_with_cells(std::vector<Json> cells) {
    Json view = Json::parse(fixture_text("attribute-view.json"));
    // Only the values of the second key column are swapped; all other columns and view settings
    // come unchanged from the fixture.
    view["keyValues"][1]["values"] = std::move(cells);
    return view;
}

std::string av_file(const std::string& data_dir, const std::string& view_id) {
    return data_dir + "/storage/av/" + view_id + ".json";
}

void add_database_block(FakeKernel& kernel, const std::string& block_id,
                        const std::string& view_id) {
    // The service finds the view only through the data-av-id attribute in this markdown, so
    // `view_id` must match the file written at av_file.
    kernel.add_block({{"id", block_id},
                      {"type", "av"},
                      {"markdown", "<div data-type=\"NodeAttributeView\" data-av-id=\"" + view_id +
                                       "\" data-av-type=\"table\"></div>"}});
}

}  // namespace stub
