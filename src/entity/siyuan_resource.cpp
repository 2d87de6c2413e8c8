#include <fmt/format.h>

#include "entity/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/regex.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("entity");
    return log;
}

std::string text_member(const Json& row, const char* name) {
    const Json& value = row.at(name);
    return value.is_null() ? std::string() : value.get<std::string>();
}

}  // namespace

SiyuanBlockResource::SiyuanBlockResource(const Json& row)
    : id(row.at("id").get<std::string>()),
      markdown(row.at("markdown").get<std::string>()),
      prefix(text_member(row, "title")) {}

Task<bool> SiyuanBlockResource::parse(bool keep_ori, bool keep_file) {
    const bool found = co_await _GetResource(keep_file);
    if (!found) {
        co_return false;
    }
    if (keep_ori) {
        _GetOriginFilename();
    } else {
        _GenFileName();
    }
    co_return true;
}

bool SiyuanBlockResource::_FindReference() {
    static const Pattern reference(resource_pattern);
    static const Pattern link(resource_link_pattern);
    const auto found = reference.search(markdown);
    if (!found) {
        return false;
    }
    resource = found->text;
    const auto linked = link.search(resource);
    url = linked && linked->groups[0] ? *linked->groups[0] : std::string();
    image_path = restore_space_escape(url);
    return true;
}

Task<bool> SiyuanBlockResource::_GetResource(bool keep_file) {
    if (!_FindReference()) {
        co_return false;
    }
    typ = get_file_typ(image_path, markdown);
    if (!typ) {
        co_return false;
    }
    std::optional<FileInfo> info;
    if (keep_file) {
        std::optional<FileData> data = co_await get_file_info_by_type(url, *typ);
        if (data) {
            file = std::move(data->file);
            info = FileInfo{std::move(data->md5), data->size};
        }
    } else {
        info = co_await get_file_digest_by_type(url, *typ);
    }
    if (!info) {
        co_return false;
    }
    file_md5 = std::move(info->md5);
    file_size = info->size;
    true_file_path = get_file_path_by_type(url, *typ);
    co_return true;
}

void SiyuanBlockResource::_GetOriginFilename() {
    const FileNameParts parts = get_file_name_and_extension(url);
    file_pre_dir = parts.dir;
    filename = parts.name + parts.extension;
}

void SiyuanBlockResource::_GenFileName() {
    const FileNameParts parts = get_file_name_and_extension(image_path);
    file_pre_dir = parts.dir;
    auto [name, ori_num] = get_true_file_name(parts.name);
    const auto custom = _GetSourceName(replace_all(resource, url, ""));
    if (custom && !custom->empty()) {
        name = *custom;
    }
    name = add_prefix(replace_special_characters(name), prefix);
    filename = _GetRecordFileName(name, ori_num, parts.extension);
}

std::string SiyuanBlockResource::_GetRecordFileName(const std::string& filename, int ori_num,
                                                    const std::string& extension) {
    Record& record = Record::instance();
    const std::string base = filename + extension;
    const std::string origin = filename + get_suffix_by_num(ori_num) + extension;
    std::string suffix;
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
        suffix = "-" + std::to_string(*count);
    }
    record.incr_name_count(base);
    logger()->info("SiyuanBlockResource._GetRecordFileName | filename:" + filename + suffix +
                   extension);
    const std::string new_name = filename + suffix + extension;
    record.update_one_new_file(new_name, file_md5);
    return new_name;
}

Json SiyuanBlockResource::dump() const {
    return {{"ori_image_path", url},
            {"image_path", image_path},
            {"filename", filename},
            {"type", typ ? Json(resource_type_text(*typ)) : Json(nullptr)}};
}

std::optional<std::string> _GetSourceName(const std::string& text) {
    static const Pattern alt_text(R"(!\[(.*?)\])");
    static const Pattern title(R"re(\s"(.*?)"\))re");
    if (const auto alt = alt_text.search(text)) {
        const std::string name = strip(alt->groups[0].value_or(""));
        if (!name.empty() && name != "image") {
            return name;
        }
    }
    if (const auto titled = title.search(text)) {
        return strip(titled->groups[0].value_or(""));
    }
    return std::nullopt;
}
