#pragma once
// The fetched picture assets of one asset cell of a database.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "define/siyuan.h"
#include "tools/async.h"
#include "tools/json.h"

// One picture asset of a cell. Its bytes are not kept: an upload reads or fetches them again.
struct DataBaseResourceInfo {
    std::string filename;  // the link's own file name
    std::string path;      // where the asset lies now: workspace file path or link
    std::string link;      // the asset's link as the cell holds it
    ResourceType type = ResourceType::LOCAL;
    std::string md5;  // empty for an asset that was not fetched (see SiyuanDataBaseResource)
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

    // True for the path of an asset that is not fetched: it lies where the requested end point's
    // links lie and the database's record holds it.
    using Covered = std::function<bool(const std::string& path)>;

    // Fetches the picture assets of one asset cell (a cell without assets has no member for
    // them), digest and size only; a covered asset joins the cell unfetched. Always true.
    Task<bool> parse(Json& single_col, const Covered& covered = {});
};

using DatabaseCellPtr = std::shared_ptr<SiyuanDataBaseResource>;
