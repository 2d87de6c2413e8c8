/*
 * Turns one paragraph row into a named picture. _FindReference takes the markdown's first picture
 * reference. _GetResource then classifies it and fetches its digest and size through _Fetch, which
 * keeps a web picture's bytes in memory or staged when asked. parse then names the picture, either
 * from the link as written or by _GenFileName's rules, which count names in a Record and compare
 * digests. Naming reads file_md5, so the fetch must come first. take_file and release_file later
 * hand out or drop the kept bytes.
 */
#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "config/siyuan.h"
#include "entity/asset_name.h"
#include "entity/picture_reference.h"
#include "entity/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("entity");
    return log;
}

std::string text_member(const Json& row, const char* name) {
    // `at` throws when the member is absent; a null value gives an empty string.
    const Json& value = row.at(name);
    return value.is_null() ? std::string() : value.get<std::string>();
}

// Where a picture is read from: the link as written, or for a local file that does not exist
// under it, the decoded link (the SQL index shows a stored space as "%20").
std::string source_of(const SiyuanBlockResource& resource) {
    std::error_code ec;
    // An error from exists counts as absent. A link "a%20b.png" with no such file reads from "a
    // b.png".
    if (resource.typ == ResourceType::LOCAL && !std::filesystem::exists(resource.url, ec)) {
        return resource.image_path;
    }
    return resource.url;
}

}  // namespace

SiyuanBlockResource::SiyuanBlockResource(const Json& row)
    : id(row.at("id").get<std::string>()),
      markdown(row.at("markdown").get<std::string>()),
      prefix(text_member(row, "title")) {}

Task<bool> SiyuanBlockResource::parse(bool keep_ori, WebBytes keep) {
    const bool found = co_await _GetResource(keep);
    if (!found) {
        co_return false;
    }
    // Both naming paths run only after a successful fetch; _GenFileName needs file_md5.
    if (keep_ori) {
        _GetOriginFilename();
    } else {
        _GenFileName();
    }
    co_return true;
}

bool SiyuanBlockResource::_FindReference() {
    std::optional<PictureReference> found = first_picture_reference(markdown);
    if (!found) {
        return false;
    }
    // `resource` is the whole reference text, such as `![x](a.png "t")`.
    resource = markdown.substr(found->begin, found->end - found->begin);
    url = std::move(found->destination);
    alt = std::move(found->alt);
    title = std::move(found->title);
    image_path = decode_link(url);
    return true;
}

Task<bool> SiyuanBlockResource::_GetResource(WebBytes keep) {
    if (!_FindReference()) {
        co_return false;
    }
    // Type detection uses the decoded path, with the markdown given as well.
    typ = get_file_typ(image_path, markdown);
    if (!typ) {
        co_return false;
    }
    const std::string source = source_of(*this);
    const std::optional<FileInfo> info =
        co_await _Fetch(source, *typ == ResourceType::WEB ? keep : WebBytes::none);
    if (!info) {
        co_return false;
    }
    file_md5 = info->md5;
    file_size = info->size;
    // The path comes from the source actually read, which may be the decoded link.
    true_file_path = get_file_path_by_type(source, *typ);
    co_return true;
}

Task<std::optional<FileInfo>> SiyuanBlockResource::_Fetch(std::string source, WebBytes keep) {
    switch (keep) {
        case WebBytes::held: {
            std::optional<FileData> data = co_await get_file_info_by_type(source, *typ);
            if (!data) {
                co_return std::nullopt;
            }
            file = std::move(data->file);
            // The budget hold moves with the bytes, so the room stays taken until `file_room` is
            // dropped.
            file_room = std::move(data->hold);
            co_return FileInfo{std::move(data->md5), data->size};
        }
        case WebBytes::staged: {
            const std::string folder = SiyuanConfig::instance().assets_path;
            std::optional<StagedData> data = co_await stage_web_picture(source, folder);
            if (!data) {
                co_return std::nullopt;
            }
            staged = std::move(data->staged);
            co_return FileInfo{std::move(data->md5), data->size};
        }
        case WebBytes::none:
            break;
    }
    // WebBytes::none reaches here: digest and size only, no bytes kept.
    std::optional<FileInfo> digest = co_await get_file_digest_by_type(source, *typ);
    co_return digest;
}

Task<std::optional<FileData>> SiyuanBlockResource::take_file() {
    // Kept bytes are handed out once; `file` is emptied, so a later call reads them again from the
    // source.
    if (!file.empty()) {
        FileData kept;
        kept.file = std::exchange(file, std::string());
        kept.md5 = file_md5;
        kept.size = file_size;
        kept.hold = std::move(file_room);
        co_return kept;
    }
    if (!typ) {
        co_return std::nullopt;
    }
    // A fresh read carries its own budget hold.
    std::optional<FileData> read = co_await get_file_info_by_type(source_of(*this), *typ);
    co_return read;
}

void SiyuanBlockResource::release_file() {
    // Replacing the members frees the bytes and their budget room and lets go of the staged file.
    file = std::string();
    file_room = PictureBudget::Hold();
    staged.reset();
}

void SiyuanBlockResource::_GetOriginFilename() {
    // The folder stays as written and the name and extension are decoded, with no cleaning and no
    // counting.
    const FileNameParts parts = link_file_name(url);
    file_pre_dir = parts.dir;
    filename = parts.name + parts.extension;
}

// The parts of a new name (the link's own name, the alt text or title, the document title) are
// decoded and cleaned by the kernel's asset-name rule before the naming rules join them.
void SiyuanBlockResource::_GenFileName() {
    const FileNameParts parts = link_file_name(url);
    file_pre_dir = parts.dir;
    // `ori_num` comes from get_true_file_name with the name; _GetRecordFileName uses it to rebuild
    // the name to reuse.
    auto [name, ori_num] = get_true_file_name(clean_asset_name(parts.name));
    if (const auto custom = _GetSourceName(alt, title)) {
        std::string cleaned = clean_asset_name(*custom);
        // A custom name that cleans to nothing keeps the link's own name.
        if (!cleaned.empty()) {
            name = std::move(cleaned);
        }
    }
    name = add_prefix(replace_special_characters(name), clean_asset_name(prefix));
    filename =
        _GetRecordFileName(limit_asset_name(name, parts.extension), ori_num, parts.extension);
}

std::string SiyuanBlockResource::_GetRecordFileName(const std::string& filename, int ori_num,
                                                    const std::string& extension) {
    // The record is chosen once here. The local `names` below shadows this member.
    Record& record = names != nullptr ? *names : Record::instance();
    const std::string base = filename + extension;
    const std::string origin = filename + get_suffix_by_num(ori_num) + extension;
    std::string suffix;
    // For example: a first "cat.png" is uncounted, so it takes no suffix and its count becomes 1.
    // A later "cat.png" with a new digest reads count 1 and becomes "cat-1.png", and the count
    // becomes 2. A digest whose names include the rebuilt original name returns that name
    // uncounted.
    if (const auto count = record.check_name_exist(base)) {
        const auto* names = record.md5_name_map.find(file_md5);
        if (names != nullptr && !names->empty()) {
            if (record.check_exist_ori_file(file_md5, origin)) {
                logger()->debug("Record.check_exist_ori_file | use old name | filename:" + origin);
                return origin;
            }
            logger()->warn(fmt::format(
                "Record.check_exist_ori_file | 文件已存在但md5不匹配 | exist:{} filename:{}",
                record.names_text(file_md5), origin));
        }
        // The suffix uses the count from before this call's increment.
        suffix = "-" + std::to_string(*count);
    }
    record.incr_name_count(base);
    logger()->info("SiyuanBlockResource._GetRecordFileName | filename:" + filename + suffix +
                   extension);
    const std::string new_name = filename + suffix + extension;
    // Registers the new name under its digest so a later picture with the same digest can find it.
    record.update_one_new_file(new_name, file_md5);
    return new_name;
}

Json SiyuanBlockResource::dump() const {
    return {{"ori_image_path", url},
            {"image_path", image_path},
            {"filename", filename},
            {"type", typ ? Json(resource_type_text(*typ)) : Json(nullptr)}};
}

std::optional<std::string> _GetSourceName(const std::string& alt,
                                          const std::optional<std::string>& title) {
    // Alt "image" or blank falls back to the title. A title that strips to empty gives an empty
    // name, which _GenFileName ignores after cleaning.
    std::string name = strip(alt);
    if (!name.empty() && name != "image") {
        return name;
    }
    if (title) {
        return strip(*title);
    }
    return std::nullopt;
}
