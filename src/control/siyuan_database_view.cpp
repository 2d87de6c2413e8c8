#include "control/siyuan_database_view.h"

#include <functional>
#include <optional>
#include <set>

#include "api/siyuan.h"
#include "define/siyuan.h"
#include "log.h"
#include "tools/file.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("control");
    return named;
}

// The cell of column `key_id` and row `item_id` in a view (the file's document, or the `av` of a
// getAttributeView reply).
Json* cell_in(Json& view, const std::string& key_id, const std::string& item_id) {
    if (!view.is_object() || !view.contains("keyValues") || !view["keyValues"].is_array()) {
        return nullptr;
    }
    for (Json& column : view["keyValues"]) {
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

// Puts the new links into the assets of `cell` that still hold the old ones; the changes made.
std::vector<AssetLinkChange> apply(Json* cell, const std::vector<AssetLinkChange>& changes) {
    std::vector<AssetLinkChange> made;
    if (cell == nullptr || !cell->contains(DataBaseType::asset) ||
        !(*cell)[DataBaseType::asset].is_array()) {
        return made;
    }
    Json& assets = (*cell)[DataBaseType::asset];
    std::set<std::size_t> claimed;
    for (const auto& change : changes) {
        const std::optional<std::size_t> index = asset_holding(assets, change, claimed);
        if (index) {
            assets[*index]["content"] = change.new_link;
            claimed.insert(*index);
            made.push_back(change);
        }
    }
    return made;
}

void log_refusal(const SiyuanDataBaseResource& cell, const char* call,
                 const KernelRefusal& refusal) {
    logger()->error(
        "DatabaseViewWriter.write_cell | kernel refused the cell | call:{} key:{} "
        "item:{} code:{} msg:{}",
        call, cell.key_id, cell.item_id, refusal.code, refusal.msg);
}

}  // namespace

DatabaseViewWriter::DatabaseViewWriter(std::string view_id, std::string path)
    : view_id_(std::move(view_id)), path_(std::move(path)) {}

Task<std::vector<AssetLinkChange>> DatabaseViewWriter::write_cell(
    const SiyuanDataBaseResource& cell, std::vector<AssetLinkChange> changes) {
    if (through_kernel_) {
        std::optional<std::vector<AssetLinkChange>> written =
            co_await write_through_kernel(cell, changes);
        if (written) {
            co_return std::move(*written);
        }
        through_kernel_ = false;
    }
    std::vector<AssetLinkChange> written = co_await write_to_file(cell, std::move(changes));
    co_return written;
}

Task<std::optional<std::vector<AssetLinkChange>>> DatabaseViewWriter::write_through_kernel(
    const SiyuanDataBaseResource& cell, const std::vector<AssetLinkChange>& changes) {
    std::vector<AssetLinkChange> none;
    std::optional<Json> reply = co_await APISiyuan::get_attribute_view(view_id_);
    if (!reply) {
        co_return std::nullopt;
    }
    if (const auto refusal = APISiyuan::view_refusal(*reply)) {
        log_refusal(cell, "getAttributeView", *refusal);
        co_return none;
    }
    Json* current = cell_in((*reply)["data"]["av"], cell.key_id, cell.item_id);
    std::vector<AssetLinkChange> made = apply(current, changes);
    if (made.empty()) {
        co_return none;
    }
    Json value = Json::object();
    value[DataBaseType::asset] = (*current)[DataBaseType::asset];
    const std::optional<Json> written = co_await APISiyuan::set_attribute_view_block_attr(
        view_id_, cell.key_id, cell.item_id, std::move(value));
    if (!written) {
        co_return std::nullopt;
    }
    if (const auto refusal = APISiyuan::cell_refusal(*written)) {
        log_refusal(cell, "setAttributeViewBlockAttr", *refusal);
        co_return none;
    }
    co_return made;
}

// Reads the file, changes the cell and writes the file back in one step on the ordered file
// queue, so that neither a user's change made since discovery nor another cell's write is lost.
Task<std::vector<AssetLinkChange>> DatabaseViewWriter::write_to_file(
    const SiyuanDataBaseResource& cell, std::vector<AssetLinkChange> changes) {
    auto made = std::make_shared<std::vector<AssetLinkChange>>();
    std::function<void()> write = [path = path_, key_id = cell.key_id, item_id = cell.item_id,
                                   changes = std::move(changes), made] {
        Json view = parse_json(read_file(path));
        *made = apply(cell_in(view, key_id, item_id), changes);
        if (!made->empty()) {
            write_file_atomic(path, dump_line(view));
        }
    };
    co_await run_in_order(std::move(write));
    co_return std::move(*made);
}
