#include <filesystem>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "interface/local.h"
#include "log.h"
#include "tools/file.h"
#include "tools/regex.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("interface_local");
    return log;
}

constexpr const char* view_id_pattern = R"re(data-av-id="([0-9a-z\-]+)")re";
constexpr const char* missing_assets_line =
    "ISiyuan.async_get_database_resource | 未找到资源key | key:mAsset row_resource:{}";

// The view file behind the database block of the first row, or nothing to read.
std::optional<std::string> view_file_of(const Json& rows) {
    if (!rows.is_array() || rows.empty()) {
        return std::nullopt;
    }
    const Json& row = rows.front();
    if (row.at("type").get<std::string>() != SiyuanBlockType::av) {
        return std::nullopt;
    }
    static const Pattern view_id(view_id_pattern);
    const auto found = view_id.search(row.at("markdown").get<std::string>());
    if (!found) {
        return std::nullopt;
    }
    std::string path = SiyuanConfig::instance().av_file_path(*found->groups[0]);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    return path;
}

struct AssetCell {
    Json* cell;
    std::string column_id;
};

// The asset cells of the view's asset columns, columns in order and each column's cells in
// order; a warning for each cell without assets.
std::vector<AssetCell> asset_cells(Json& document) {
    std::vector<AssetCell> cells;
    for (Json& column : document.at("keyValues")) {
        // The kernel leaves out `values` of a column without cells and `mAsset` of a cell whose
        // assets were all removed: both are empty.
        if (column.at("key").at("type").get<std::string>() != DataBaseType::asset ||
            !column.contains("values")) {
            continue;
        }
        for (Json& cell : column.at("values")) {
            if (cell.at("type").get<std::string>() != DataBaseType::asset) {
                continue;
            }
            if (!cell.contains(DataBaseType::asset)) {
                const std::string row = dump_line(cell);
                logger()->warn(missing_assets_line, row);
            }
            cells.push_back({&cell, column.at("key").value("id", "")});
        }
    }
    return cells;
}

}  // namespace

Task<ISiyuan::DatabaseResources> ISiyuan::async_get_database_resource(std::string where,
                                                                      CoveredSource covered) {
    DatabaseResources found;
    const Json reply = co_await APISiyuan::async_sql_query(whole_block_statement(where));
    std::optional<std::string> path = view_file_of(reply.at("data"));
    if (!path) {
        co_return found;
    }
    found.view_id = std::filesystem::path(*path).stem().string();
    // Owned here and handed on: the cells point into it.
    auto document = std::make_shared<Json>(parse_json(read_file(*path)));
    const std::vector<AssetCell> cells = asset_cells(*document);
    SiyuanDataBaseResource::Covered unfetched;
    if (covered && !cells.empty()) {
        unfetched = co_await covered();
    }
    for (const AssetCell& cell : cells) {
        auto resource = std::make_shared<SiyuanDataBaseResource>();
        co_await resource->parse(*cell.cell, unfetched);
        if (resource->key_id.empty()) {
            resource->key_id = cell.column_id;
        }
        found.cells.push_back(std::move(resource));
    }
    found.document = std::move(document);
    found.path = std::move(*path);
    co_return found;
}
