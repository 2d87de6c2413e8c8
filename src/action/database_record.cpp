/*
 * Checks a stored database record before its upload reads it, and collects the asset paths of
 * fetched cells.
 */
#include "action/database_record.h"

#include <algorithm>
#include <stdexcept>

RecordPtr database_record(Json stored, const std::string& database_id) {
    // An empty array passes, since all_of holds over no elements.
    const bool links =
        stored.is_array() &&
        std::all_of(stored.begin(), stored.end(), [](const Json& v) { return v.is_string(); });
    if (!links) {
        throw std::runtime_error("the database record is not a sequence of links: " + database_id);
    }
    return std::make_shared<Json>(std::move(stored));
}

AssetPathsPtr asset_paths_of(const std::vector<DatabaseCellPtr>& cells) {
    auto paths = std::make_shared<std::set<std::string>>();
    for (const auto& cell : cells) {
        for (const auto& [position, asset] : cell->urls) {
            // The set keeps each path once, however many cells or positions share it.
            paths->insert(asset->path);
        }
    }
    return paths;
}
