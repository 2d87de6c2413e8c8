#include <algorithm>
#include <utility>
#include <vector>

#include "config/siyuan.h"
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

using RecordFiles = std::vector<std::pair<std::string, std::string>>;  // file name, content

// Writes the files into the record folder one after the other, off the loop; the content is
// fixed by the caller before the wait.
Task<void> write_record_files(RecordFiles files) {
    std::function<void()> work = [folder = SiyuanConfig::instance().record_path,
                                  files = std::move(files)] {
        for (const auto& [file_name, content] : files) {
            write_file_atomic(path_join(folder, file_name), content);
        }
    };
    co_await run_in_order(std::move(work));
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

Task<void> Record::reset_name(const std::vector<ResourcePtr>& resources) {
    name.clear();
    for (const auto& resource : resources) {
        const FileNameParts parts = get_file_name_and_extension(resource->image_path);
        incr_name_count(get_true_file_name(parts.name).first + parts.extension);
    }
    RecordFiles files;
    files.emplace_back(name_file, dump_pretty(to_json_value(name)));
    co_await write_record_files(std::move(files));
}

Task<void> Record::save() {
    logger()->info("Record.save | start");
    RecordFiles files;
    files.emplace_back(name_file, dump_pretty(to_json_value(name)));
    files.emplace_back(name_md5_file, dump_pretty(to_json_value(name_md5_map)));
    co_await write_record_files(std::move(files));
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
