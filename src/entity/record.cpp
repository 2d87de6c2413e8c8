#include <algorithm>

#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "log.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("entity");
    return log;
}

template <class V>
Json to_json(const OrderedMap<V>& map) {
    Json out = Json::object();
    for (const auto& [key, value] : map) {
        out[key] = value;
    }
    return out;
}

void write_record_file(const char* file_name, const Json& content) {
    write_file_atomic(path_join(SiyuanConfig::instance().record_path, file_name),
                      dump_pretty(content));
}

}  // namespace

std::optional<long long> Record::check_name_exist(const std::string& base_name) const {
    const long long* count = name.find(base_name);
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
    if (!check_exist_ori_file(md5, filename)) {
        md5_name_map[md5].push_back(filename);
    }
    name_md5_map[filename] = md5;
}

void Record::reset_name(const std::vector<ResourcePtr>& resources) {
    name.clear();
    for (const auto& resource : resources) {
        const FileNameParts parts = get_file_name_and_extension(resource->image_path);
        incr_name_count(get_true_file_name(parts.name).first + parts.extension);
    }
    write_record_file(name_file, to_json(name));
}

void Record::save() {
    logger()->info("Record.save | start");
    write_record_file(name_file, to_json(name));
    write_record_file(name_md5_file, to_json(name_md5_map));
    logger()->info("Record.save | finished");
}

std::string Record::names_text(const std::string& md5) const {
    std::string out = "{";
    if (const auto* names = md5_name_map.find(md5)) {
        for (std::size_t i = 0; i < names->size(); ++i) {
            out += (i == 0 ? "'" : ", '") + (*names)[i] + "'";
        }
    }
    return out + "}";
}
