#include "support/fake_kernel_views.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"
#include "tools/file.h"
#include "tools/string.h"

namespace stub {

namespace {

// Milliseconds since the system clock's epoch, the value a cell gets in `createdAt` and
// `updatedAt`.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A view or column lacking `keyValues` or `key.id` makes at() throw Json's error instead of
// answering null.
Json* find_column(Json& view, const std::string& key_id) {
    for (Json& column : view.at("keyValues"))
        if (column.at("key").at("id") == key_id)
            return &column;
    return nullptr;
}

// Turns an absent key into a runtime_error naming it.
Json& column_of(Json& view, const std::string& key_id) {
    if (Json* column = find_column(view, key_id))
        return *column;
    throw std::runtime_error("key not found [" + key_id + "]");
}

// The members Go leaves out when they are empty.
void drop_empty(Json& view) {
    for (Json& column : view.at("keyValues")) {
        if (!column.contains("values"))
            continue;
        // Only an empty `mAsset` is erased from a cell, and only an empty `values` from a column.
        for (Json& cell : column["values"])
            if (cell.contains("mAsset") && cell["mAsset"].empty())
                cell.erase("mAsset");
        if (column["values"].empty())
            column.erase("values");
    }
}

}  // namespace

std::string go_json(const Json& value) {
    std::string text = value.dump();
    text = replace_all(text, "&", "\\u0026");
    text = replace_all(text, "<", "\\u003c");
    return replace_all(text, ">", "\\u003e");
}

void ViewCache::set_data_dir(std::string data_dir) {
    data_dir_ = std::move(data_dir);
}

void ViewCache::clear() {
    views_.clear();
}

// std::map keeps the returned reference valid while other views are added; with an empty data
// directory, every id not yet cached is refused.
Json& ViewCache::view(const std::string& av_id) {
    auto found = views_.find(av_id);
    if (found == views_.end()) {
        const std::string file = file_of(av_id);
        if (data_dir_.empty() || !std::filesystem::exists(file))
            throw std::runtime_error("attribute view [" + av_id + "] not found");
        found = views_.emplace(av_id, Json::parse(read_text(file))).first;
    }
    return found->second;
}

bool ViewCache::has(const std::string& av_id) {
    try {
        view(av_id);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool ViewCache::has_key(const std::string& av_id, const std::string& key_id) {
    return has(av_id) && find_column(view(av_id), key_id) != nullptr;
}

void ViewCache::save(const std::string& av_id) {
    Json& cached = view(av_id);
    drop_empty(cached);
    write_file_atomic(file_of(av_id), go_json(cached));
}

Json ViewCache::set_cell(const std::string& av_id, const std::string& key_id,
                         const std::string& item_id, const Json& value) {
    Json& column = column_of(view(av_id), key_id);
    const std::string type = column.at("key").at("type").get<std::string>();
    // An absent or null `values` becomes an empty array.
    Json& cells = column["values"];
    if (cells.is_null())
        cells = Json::array();
    Json* cell = nullptr;
    // With duplicate blockIDs, the last matching cell is the one changed.
    for (Json& candidate : cells)
        if (candidate.value("blockID", "") == item_id)
            cell = &candidate;
    if (cell == nullptr) {
        // Item "x" gets the cell id "x-cell".
        cells.push_back({{"id", item_id + "-cell"},
                         {"keyID", key_id},
                         {"blockID", item_id},
                         {"type", type},
                         {"createdAt", now_ms()}});
        cell = &cells.back();
    }
    (*cell)["type"] = type;
    (*cell)["updatedAt"] = now_ms();
    (*cell)[type] = value.value(type, Json::array());
    // Copied before save, whose trimming can still erase this cell's empty `mAsset`.
    const Json answer = *cell;
    save(av_id);
    return answer;
}

std::string ViewCache::file_of(const std::string& av_id) const {
    return data_dir_ + "/storage/av/" + av_id + ".json";
}

}  // namespace stub
