#pragma once
// Database views in the note application's file format, and database blocks that point to them.
#include <string>
#include <vector>

#include "support/fake_kernel.h"
#include "tools/json.h"

namespace stub {

// The text of a file of tests/fixtures.
std::string fixture_text(const std::string& name);

// One asset of an asset cell.
Json av_asset(const std::string& type, const std::string& content, const std::string& name = "");
// An asset cell ("type" "mAsset") holding `assets`, with the members the application writes.
Json av_asset_cell(const std::string& row_id, Json assets);
// The fixture view with the cells of its asset column replaced by `cells`.
Json av_view_with_cells(std::vector<Json> cells);

// Where the service looks for the view file of `view_id` in the workspace `data_dir`.
std::string av_file(const std::string& data_dir, const std::string& view_id);
// A database block (type "av") whose markdown names `view_id`.
void add_database_block(FakeKernel& kernel, const std::string& block_id,
                        const std::string& view_id);

}  // namespace stub
