#pragma once
// The fetched picture assets of one asset cell of a database.
#include <map>
#include <memory>
#include <string>

#include "define/siyuan.h"
#include "tools/async.h"
#include "tools/json.h"

struct DataBaseResourceInfo {
    std::string filename;  // the link's own file name
    std::string path;      // where the asset lies now: workspace file path or link
    ResourceType type = ResourceType::LOCAL;
    std::string file;
    std::string md5;
    long long file_size = 0;
};

using AssetInfoPtr = std::shared_ptr<const DataBaseResourceInfo>;
using AssetMap = std::map<int, AssetInfoPtr>;  // position in the cell -> asset

class SiyuanDataBaseResource {
  public:
    AssetMap urls;
    Json* ref = nullptr;  // the cell's asset sequence inside the loaded view document, if any
    std::string filenames;
    std::string key_id;   // the cell's column
    std::string item_id;  // the cell's row (its `blockID`)

    // Fetches the picture assets of one asset cell (a cell without assets has no member for
    // them); always true.
    Task<bool> parse(Json& single_col);
};

using DatabaseCellPtr = std::shared_ptr<SiyuanDataBaseResource>;
