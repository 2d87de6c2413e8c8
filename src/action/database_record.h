#pragma once
// The record of a database as its upload reads it.
#include <string>
#include <vector>

#include "control/siyuan.h"

// The stored record as a sequence of links; anything else ends the request.
RecordPtr database_record(Json stored, const std::string& database_id);
// The paths of the fetched picture assets of every cell.
AssetPathsPtr asset_paths_of(const std::vector<DatabaseCellPtr>& cells);
