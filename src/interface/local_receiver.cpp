#include <filesystem>

#include "api/siyuan.h"
#include "config/siyuan.h"
#include "interface/local.h"
#include "log.h"
#include "tools/control_characters.h"
#include "tools/file.h"
#include "tools/ordered_json.h"
#include "tools/string.h"

namespace {

Logger& logger() {
    static Logger log = get_logger("interface_local");
    return log;
}

// Only a plain name is stored, directly inside the assets folder; a control character (a NUL
// cuts the path short) makes it no plain name.
bool stays_in_assets(const std::string& filename) {
    return !filename.empty() && filename != "." && filename != ".." &&
           filename.find_first_of("/\\") == std::string::npos && !has_control_character(filename);
}

// How many names the search for a free one tries before it gives up on the picture.
constexpr int kMaxNamesTried = 10000;

// What became of one name for a picture: written anew, already holding the same bytes, or
// holding something else.
enum class Placement { WRITTEN, IDENTICAL, TAKEN };

// A picture on its way into the assets folder: put aside there (by discovery, or here from its
// bytes), on the disk, then given a name. What takes no name is removed.
class Arrival {
  public:
    Arrival(FileInfo info, StagedPtr staged, std::optional<FileData> bytes)
        : info_(std::move(info)), staged_(std::move(staged)), bytes_(std::move(bytes)) {}

    const FileInfo& info() const { return info_; }

    // True once the picture has the name `save_path`, on the disk; false when something took the
    // name first.
    Task<bool> place(std::string save_path) {
        const std::string folder = SiyuanConfig::instance().assets_path;
        if (!staged_) {
            staged_ = co_await async_stage(folder, std::move(bytes_->file));
            bytes_.reset();  // the bytes are stored: their room goes back
        }
        if (!synced_) {
            co_await sync_file_system(folder);
            synced_ = true;
        }
        const bool placed = co_await async_rename_no_replace(staged_->path(), save_path);
        if (!placed) {
            co_return false;
        }
        staged_->keep();
        co_await sync_file_system(folder);
        co_return true;
    }

  private:
    FileInfo info_;
    StagedPtr staged_;
    std::optional<FileData> bytes_;
    bool synced_ = false;
};

// The picture as discovery put it aside, else its bytes (read again where they lie).
Task<std::shared_ptr<Arrival>> arrival_of(ResourcePtr resource) {
    if (resource->staged) {
        const FileInfo info{resource->file_md5, resource->file_size};
        co_return std::make_shared<Arrival>(info, std::move(resource->staged), std::nullopt);
    }
    std::optional<FileData> data = co_await resource->take_file();
    if (!data) {
        co_return nullptr;
    }
    const FileInfo info{data->md5, data->size};
    co_return std::make_shared<Arrival>(info, nullptr, std::move(data));
}

// The name's own status decides, not its target's: a symbolic link, dangling or not, a folder or
// any other entry that is no regular file is a taken name. Nothing when the name is free.
Task<std::optional<Placement>> occupant(std::string save_path, FileInfo info) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(save_path, ec);
    if (!std::filesystem::exists(status)) {
        co_return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) {
        co_return Placement::TAKEN;
    }
    const FileInfo existing = co_await async_read_file_info(save_path);
    const bool identical = existing.md5 == info.md5 && existing.size == info.size;
    co_return identical ? Placement::IDENTICAL : Placement::TAKEN;
}

Task<Placement> place_picture(std::string save_path, std::shared_ptr<Arrival> arrival) {
    while (true) {
        const std::optional<Placement> held = co_await occupant(save_path, arrival->info());
        if (held) {
            co_return *held;
        }
        // Another task may take the name between the test and the rename: then look again.
        const bool placed = co_await arrival->place(save_path);
        if (placed) {
            co_return Placement::WRITTEN;
        }
    }
}

// The picture's name at `step` of the search for a free one: its own name first, then the
// naming's form name-1.ext, name-2.ext, ... counted on from the number the name has.
std::string name_at(const std::string& filename, int step) {
    if (step == 0) {
        return filename;
    }
    const FileNameParts parts = get_file_name_and_extension(filename);
    const int first = get_true_file_name(parts.name).second;
    // The naming's own reading of the number, the rest of the name kept as it is.
    const std::string base = first > 0 ? parts.name.substr(0, parts.name.rfind('-')) : parts.name;
    return base + get_suffix_by_num(first + step) + parts.extension;
}

}  // namespace

Task<std::optional<std::string>> ISiyuan::receive(ResourcePtr resource, LogLevel log_level) {
    if (!stays_in_assets(resource->filename)) {
        co_return std::nullopt;
    }
    const std::shared_ptr<Arrival> arrival = co_await arrival_of(resource);
    if (!arrival) {
        co_return std::nullopt;
    }
    // A name that holds another picture is never overwritten: the picture takes the next name
    // that is free or already holds these bytes.
    for (int step = 0; step < kMaxNamesTried; ++step) {
        const std::string filename = name_at(resource->filename, step);
        const auto [save_path, link] = _GetSaveInfo(filename);
        const std::string where = "img_url:" + resource->url + " save_path:" + save_path;
        const Placement placed = co_await place_picture(save_path, arrival);
        if (placed == Placement::TAKEN) {
            continue;
        }
        if (placed == Placement::IDENTICAL) {
            logger()->warn("ISiyuan.receive | 图片在本地已经存在 | " + where);
        }
        if (step != 0) {
            logger()->warn("ISiyuan.receive | 同名图片内容不同, 另存为新文件名 | filename:" +
                           resource->filename + " new_filename:" + filename + " " + where);
        }
        logger()->log(log_level, "ISiyuan.receive | 图片已成功保存 | " + where);
        co_return link;
    }
    logger()->error("ISiyuan.receive | no free name after " + std::to_string(kMaxNamesTried) +
                    " names, picture not saved | img_url:" + resource->url +
                    " filename:" + resource->filename);
    co_return std::nullopt;
}

Task<PlannedTransfer> ISiyuan::plan_receive(ResourcePtr resource) {
    if (!stays_in_assets(resource->filename)) {
        co_return PlannedTransfer{false, "bad_name", resource->filename, std::nullopt};
    }
    const FileInfo info{resource->file_md5, resource->file_size};
    for (int step = 0; step < kMaxNamesTried; ++step) {
        const std::string filename = name_at(resource->filename, step);
        const auto [save_path, link] = _GetSaveInfo(filename);
        const std::optional<Placement> held = co_await occupant(save_path, info);
        if (held != Placement::TAKEN) {
            co_return PlannedTransfer{true, "", filename, link};
        }
    }
    co_return PlannedTransfer{false, "no_free_name", resource->filename, std::nullopt};
}

std::pair<std::string, std::string> ISiyuan::_GetSaveInfo(const std::string& filename) {
    // The link names the file exactly as it is on disk: the kernel compares stored links with the
    // file names undecoded, and a file no link names is removed by its clean-up of unused assets.
    return {unification_file_path(path_join(SiyuanConfig::instance().assets_path, filename)),
            unification_file_path(path_join(SiyuanConfig::assets_sub_dir, filename))};
}

Task<std::pair<ResourceMap, Json>> ISiyuan::get_resource_record(bool keep_ori) {
    // The cache needs no picture bytes: only names, digests and sizes are kept.
    ResourceMap resources =
        co_await async_quick_get_resource(SQLWhere::paragraphs(), 200, keep_ori);
    const std::string cache_path = path_join(SiyuanConfig::instance().record_path, cache_file_name);
    logger()->info("ISiyuan.get_resource_record | path:" + cache_path);
    Json cache =
        to_json_value(resources, [](const ResourcePtr& resource) { return resource->dump(); });
    std::vector<ResourcePtr> all;
    for (const auto& [id, resource] : resources) {
        all.push_back(resource);
    }
    co_await async_write_file_atomic(cache_path, dump_pretty(cache));
    co_await Record::instance().reset_name(all);
    co_return std::pair{std::move(resources), std::move(cache)};
}

Task<Json> ISiyuan::renew_cache(bool keep_ori) {
    auto [resources, cache] = co_await get_resource_record(keep_ori);
    co_return cache;
}

Task<Json> ISiyuan::load_cache(bool renew) {
    if (renew) {
        Json cache = co_await renew_cache(true);
        co_return cache;
    }
    const std::string text =
        co_await async_read_file(path_join(SiyuanConfig::instance().record_path, cache_file_name));
    co_return parse_json(text);
}
