#include "control/siyuan_database_view.h"

#include <set>

#include "api/siyuan.h"
#include "define/siyuan.h"
#include "tools/file.h"

namespace {

// The cell of column `key_id` and row `item_id` in the `data` of a getAttributeView reply.
Json* cell_in(Json& data, const std::string& key_id, const std::string& item_id) {
    if (!data.contains("av") || !data["av"].contains("keyValues")) {
        return nullptr;
    }
    for (Json& column : data["av"]["keyValues"]) {
        if (column.at("key").value("id", "") != key_id || !column.contains("values")) {
            continue;
        }
        for (Json& cell : column["values"]) {
            if (cell.value("blockID", "") == item_id) {
                return &cell;
            }
        }
    }
    return nullptr;
}

// The asset holding `link` that the change is about: the one at its old position when it still
// holds the link, else the first unclaimed one holding it.
std::optional<std::size_t> asset_holding(const Json& assets, const AssetLinkChange& change,
                                         const std::set<std::size_t>& claimed) {
    const auto holds = [&](std::size_t index) {
        return claimed.count(index) == 0 && assets[index].value("content", "") == change.old_link;
    };
    const auto position = static_cast<std::size_t>(change.position);
    if (position < assets.size() && holds(position)) {
        return position;
    }
    for (std::size_t index = 0; index < assets.size(); ++index) {
        if (holds(index)) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace

DatabaseViewWriter::DatabaseViewWriter(std::string view_id, std::shared_ptr<Json> document,
                                       std::string path)
    : view_id_(std::move(view_id)), document_(std::move(document)), path_(std::move(path)) {}

Task<void> DatabaseViewWriter::write_cell(const SiyuanDataBaseResource& cell,
                                          std::vector<AssetLinkChange> changes) {
    if (through_kernel_) {
        const bool written = co_await write_through_kernel(cell, changes);
        if (!written) {
            through_kernel_ = false;
        }
    }
}

void DatabaseViewWriter::finish() const {
    if (!through_kernel_) {
        write_file_atomic(path_, dump_line(*document_));
    }
}

// False when the kernel lacks the calls or refuses the write. A cell whose uploaded assets the
// user has removed or relinked meanwhile needs no write.
Task<bool> DatabaseViewWriter::write_through_kernel(const SiyuanDataBaseResource& cell,
                                                    const std::vector<AssetLinkChange>& changes) {
    if (cell.key_id.empty() || cell.item_id.empty()) {
        co_return false;
    }
    std::optional<Json> reply = co_await APISiyuan::get_attribute_view(view_id_);
    if (!reply || !reply->contains("data") || !(*reply)["data"].is_object()) {
        co_return false;
    }
    Json* current = cell_in((*reply)["data"], cell.key_id, cell.item_id);
    if (current == nullptr || !current->contains(DataBaseType::asset)) {
        co_return true;
    }
    Json assets = (*current)[DataBaseType::asset];
    std::set<std::size_t> claimed;
    for (const auto& change : changes) {
        const std::optional<std::size_t> index = asset_holding(assets, change, claimed);
        if (index) {
            assets[*index]["content"] = change.new_link;
            claimed.insert(*index);
        }
    }
    if (claimed.empty()) {
        co_return true;
    }
    Json value = Json::object();
    value[DataBaseType::asset] = std::move(assets);
    const std::optional<Json> written = co_await APISiyuan::set_attribute_view_block_attr(
        view_id_, cell.key_id, cell.item_id, std::move(value));
    // A kernel that takes the row under its older member name answers without a cell.
    co_return written && written->contains("data") && (*written)["data"].is_object() &&
        (*written)["data"].contains("value");
}
