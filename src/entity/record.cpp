/*
 * Bookkeeping for the process-wide name record. `name` counts each base name handed out,
 * `name_md5_map` gives the digest of each handed-out name, and `md5_name_map` lists the names
 * handed out for each digest. update_one_new_file keeps the last two in step. reset_name rebuilds
 * only the counts from resource links. save writes the counts and the digests to two JSON files
 * under the configured record path.
 */
#include <algorithm>

#include "config/siyuan.h"
#include "entity/picture_reference.h"
#include "entity/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/ordered_json.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("entity");
    return log;
}

std::string record_file(const char* file_name) {
    return path_join(SiyuanConfig::instance().record_path, file_name);
}

}  // namespace

std::optional<long long> Record::check_name_exist(const std::string& base_name) const {
    const long long* count = name.find(base_name);
    // A base name never counted gives nothing rather than a count.
    return count == nullptr ? std::nullopt : std::optional<long long>(*count);
}

void Record::incr_name_count(const std::string& base_name) {
    ++name[base_name];
}

bool Record::check_exist_ori_file(const std::string& md5, const std::string& filename) const {
    const auto* names = md5_name_map.find(md5);
    return names != nullptr && std::find(names->begin(), names->end(), filename) != names->end();
}

void Record::update_one_new_file(const std::string& filename, const std::string& md5) {
    // The check keeps each name at most once in its digest's list, while the name's digest is
    // always overwritten.
    if (!check_exist_ori_file(md5, filename)) {
        md5_name_map[md5].push_back(filename);
    }
    name_md5_map[filename] = md5;
}

Task<void> Record::reset_name(const std::vector<ResourcePtr>& resources) {
    // Clearing first means the counts come only from `resources`; both digest maps are left as
    // they are.
    name.clear();
    for (const auto& resource : resources) {
        const FileNameParts parts = link_file_name(resource->url);
        incr_name_count(get_true_file_name(parts.name).first + parts.extension);
    }
    co_await async_write_file_atomic(record_file(name_file), dump_pretty(to_json_value(name)));
}

Task<void> Record::save() {
    logger()->info("Record.save | start");
    // Both texts are taken now: the record may change while the files are written.
    std::string names = dump_pretty(to_json_value(name));
    std::string digests = dump_pretty(to_json_value(name_md5_map));
    // The names file is written before the digest file.
    co_await async_write_file_atomic(record_file(name_file), std::move(names));
    co_await async_write_file_atomic(record_file(name_md5_file), std::move(digests));
    logger()->info("Record.save | finished");
}

std::string Record::names_text(const std::string& md5) const {
    // For example, names a.png and b.png give {'a.png', 'b.png'}, and an unknown digest gives {}.
    std::string out = "{";
    if (const auto* names = md5_name_map.find(md5)) {
        for (std::size_t i = 0; i < names->size(); ++i) {
            out += (i == 0 ? "'" : ", '") + (*names)[i] + "'";
        }
    }
    return out + "}";
}
