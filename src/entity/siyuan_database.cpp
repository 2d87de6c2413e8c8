/*
 * Reads one asset cell of a database view. Each image asset whose link has a resource type becomes
 * a DataBaseResourceInfo, keyed by its position in the cell, with a kernel-style file name and,
 * unless the caller's Covered test holds it, its digest and size. The kept names are then joined
 * into `filenames` for log lines.
 */
#include "entity/siyuan_database.h"

#include <vector>

#include "entity/asset_name.h"
#include "entity/picture_reference.h"
#include "tools/file.h"

namespace {

std::string join_names(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        // For example, {"a.png", "b.png"} gives "a.png, b.png".
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return joined;
}

}  // namespace

Task<bool> SiyuanDataBaseResource::parse(Json& single_col, const Covered& covered) {
    key_id = single_col.value("keyID", "");
    item_id = single_col.value("blockID", "");
    const auto assets = single_col.find(DataBaseType::asset);
    // `ref` points into `single_col`, so it stays valid only while the caller's view document
    // lives.
    ref = assets == single_col.end() ? nullptr : &*assets;
    std::vector<std::string> names;
    // A cell with no asset member leaves `ref` null, so the loop does not run and the result has
    // no urls.
    for (std::size_t index = 0; ref != nullptr && index < ref->size(); ++index) {
        const Json& asset = ref->at(index);
        if (asset.at("type").get<std::string>() != DataBaseType::image) {
            continue;
        }
        const std::string link = asset.at("content").get<std::string>();
        const std::optional<ResourceType> kind = get_file_typ(link, link);
        if (!kind) {
            continue;
        }
        const FileNameParts parts = link_file_name(link);
        auto info = std::make_shared<DataBaseResourceInfo>();
        // The name it is stored under elsewhere: decoded and cleaned as the kernel names assets.
        info->filename =
            limit_asset_name(clean_asset_name(parts.name), parts.extension) + parts.extension;
        info->path = get_file_path_by_type(link, *kind);
        info->link = link;
        info->type = *kind;
        // A covered asset keeps an empty md5 and a size of 0. An asset whose digest fails is left
        // out of the cell.
        if (!covered || !covered(info->path)) {
            std::optional<FileInfo> digest = co_await get_file_digest_by_type(link, *kind);
            if (!digest) {
                continue;
            }
            info->md5 = std::move(digest->md5);
            info->file_size = digest->size;
        }
        names.push_back(info->filename);
        // Keys count the skipped assets too: a file at position 0 and an image at 1 gives key 1
        // only.
        urls[static_cast<int>(index)] = std::move(info);
    }
    filenames = join_names(names);
    co_return true;
}
