// Picture bytes: deciding where a link points, fetching and saving the bytes, and their digest.
#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "api/base.h"
#include "config/siyuan.h"
#include "log.h"
#include "tools/async_gate.h"
#include "tools/file.h"
#include "tools/picture_body.h"
#include "tools/picture_source.h"
#include "tools/string.h"

namespace {

const Logger& logger() {
    static const Logger named = get_logger("file_tools");
    return named;
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Web pictures fetched at once in the whole process.
constexpr std::size_t kWebFetchesAtOnce = 16;

AsyncGate& web_fetches() {
    static AsyncGate gate(kWebFetchesAtOnce);
    return gate;
}

// The bytes with their digest, computed on the file threads.
Task<FileData> hashed_off_loop(HeldBytes held) {
    // Shared with the work, which outlives this frame if the loop goes away first.
    auto data = std::make_shared<FileData>();
    data->file = std::move(held.bytes);
    data->hold = std::move(held.hold);
    std::function<void()> work = [data] {
        FileInfo info = get_file_info(data->file);
        data->md5 = std::move(info.md5);
        data->size = info.size;
    };
    co_await run_off_loop(std::move(work));
    co_return std::move(*data);
}

// The kernel writes a space in a file name as %20 in links: a workspace file whose link as
// written names no file is looked for under the percent-decoded link. Decoding never adds a
// folder step.
std::string workspace_file(const std::string& data_dir, const std::string& link) {
    std::string path = path_join(data_dir, link);
    if (link.find('%') == std::string::npos || path_exists(path)) {
        return path;
    }
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, link.data(), static_cast<int>(link.size()), &length);
    if (raw == nullptr) {
        return path;
    }
    const std::string decoded(raw, static_cast<std::size_t>(length));
    curl_free(raw);
    const auto separators = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '/') +
               std::count(text.begin(), text.end(), '\\');
    };
    std::string decoded_path = path_join(data_dir, decoded);
    if (separators(decoded) == separators(link) && path_exists(decoded_path)) {
        return decoded_path;
    }
    return path;
}

// Folders of the workspace that hold settings and keys, never pictures: the plugins' folders
// (this service's token file among them) and the kernel's storage.
bool in_private_folder(const std::string& path) {
    const std::string& data_dir = SiyuanConfig::instance().data_dir;
    return !data_dir.empty() &&
           (leads_inside(path, path_join(data_dir, SiyuanConfig::plugin_sub_dir)) ||
            leads_inside(path, path_join(data_dir, SiyuanConfig::storage_sub_dir)));
}

struct ReadableFile {
    std::string path;
    std::size_t size = 0;
};

// Where a local or workspace link is read from, and its size. Nothing (logged) for a workspace
// link that leaves the assets folder and for a file in a private folder; raises for what is no
// regular file or is too big to be a picture.
std::optional<ReadableFile> readable_path(const std::string& file_path, ResourceType typ) {
    std::string path = get_file_path_by_type(file_path, typ);
    const std::string assets =
        path_join(SiyuanConfig::instance().data_dir, SiyuanConfig::assets_sub_dir);
    if (typ == ResourceType::SIYUAN && !is_inside(path, assets)) {
        logger()->error("async_get_file_data | outside the assets folder | path:{}", path);
        return std::nullopt;
    }
    if (in_private_folder(path)) {
        logger()->error("async_get_file_data | inside a private folder, not read | path:{}", path);
        return std::nullopt;
    }
    const std::size_t size = check_picture_file(path);
    return ReadableFile{std::move(path), size};
}

void log_not_a_picture(const std::string& source) {
    logger()->error("async_get_file_data | not a picture | path:{}", source);
}

// The bytes when they are a picture (or nothing at all); otherwise nothing, logged.
std::optional<HeldBytes> picture_only(HeldBytes held, const std::string& source) {
    held.hold.resize(held.bytes.size());
    if (!held.bytes.empty() && !looks_like_picture(held.bytes)) {
        log_not_a_picture(source);
        return std::nullopt;
    }
    return held;
}

// A web picture's reply, its body taken by `body`, fetched once there is room for pictures: false
// (logged) when it failed or was refused.
Task<bool> fetch_web_picture(std::string url, std::shared_ptr<BodySink> body) {
    co_await PictureBudget::instance().reserve(0);
    const AsyncGate::Pass pass = co_await web_fetches().enter();
    std::optional<AsyncReply> reply =
        co_await CommonAsyncRequest::Get(url, "async_get_file_data", std::move(body));
    if (!reply) {
        co_return false;
    }
    reply->read();  // raises when the body broke off
    co_return true;
}

// A web picture's whole body in memory.
Task<std::optional<HeldBytes>> fetch_web_bytes(std::string url) {
    auto body = std::make_shared<HeldBody>();
    const bool fetched = co_await fetch_web_picture(url, body);
    if (!fetched) {
        co_return std::nullopt;
    }
    co_return picture_only(body->bytes(), url);
}

// A local or workspace picture's content, read once there is room for it.
Task<std::optional<HeldBytes>> read_picture_file(std::string file_path, ResourceType typ) {
    const std::optional<ReadableFile> file = readable_path(file_path, typ);
    if (!file) {
        co_return std::nullopt;
    }
    PictureBudget::Hold hold = co_await PictureBudget::instance().reserve(file->size);
    std::string content = co_await async_read_file(file->path);
    HeldBytes held{std::move(content), std::move(hold)};
    co_return picture_only(std::move(held), file->path);
}

// Digest and size of a picture file, streamed on the file threads; nothing (logged) when the file
// does not begin as a picture.
Task<std::optional<FileInfo>> picture_file_digest(std::string path) {
    // Shared with the work, which outlives this frame if the loop goes away first.
    auto digest = std::make_shared<std::optional<FileInfo>>();
    std::function<void()> work = [digest, path] {
        const std::string head = read_file_head(path, kPictureHeadBytes);
        if (head.empty() || looks_like_picture(head)) {
            *digest = read_file_info(path);
        }
    };
    co_await run_off_loop(std::move(work));
    if (!*digest) {
        log_not_a_picture(path);
    }
    co_return std::move(*digest);
}

}  // namespace

std::optional<ResourceType> get_file_typ(const std::string& image_path, const std::string& text) {
    if (starts_with(image_path, CommonStr::HTTP)) {
        return ResourceType::WEB;
    }
    if (starts_with(image_path, SiyuanConfig::assets_sub_dir)) {
        return ResourceType::SIYUAN;
    }
    if (path_exists(image_path)) {
        return ResourceType::LOCAL;
    }
    logger()->error("get_file_typ | 不支持的图片类型 | path:{} {}", image_path, text);
    return std::nullopt;
}

Task<std::optional<HeldBytes>> async_get_file_data(std::string file_path, ResourceType typ) {
    switch (typ) {
        case ResourceType::WEB: {
            std::optional<HeldBytes> fetched = co_await fetch_web_bytes(std::move(file_path));
            co_return fetched;
        }
        case ResourceType::LOCAL:
        case ResourceType::SIYUAN: {
            std::optional<HeldBytes> read = co_await read_picture_file(std::move(file_path), typ);
            co_return read;
        }
    }
    co_return std::nullopt;
}

Task<std::optional<FileData>> get_file_info_by_type(std::string file_path, ResourceType typ) {
    std::optional<HeldBytes> data = co_await async_get_file_data(std::move(file_path), typ);
    if (!data || data->bytes.empty()) {
        co_return std::nullopt;
    }
    FileData fetched = co_await hashed_off_loop(std::move(*data));
    co_return fetched;
}

Task<std::optional<FileInfo>> get_file_digest_by_type(std::string file_path, ResourceType typ) {
    if (typ == ResourceType::WEB) {
        std::optional<StagedData> data = co_await stage_web_picture(std::move(file_path), "");
        if (!data) {
            co_return std::nullopt;
        }
        co_return FileInfo{std::move(data->md5), data->size};
    }
    const std::optional<ReadableFile> file = readable_path(file_path, typ);
    if (!file) {
        co_return std::nullopt;
    }
    std::optional<FileInfo> info = co_await picture_file_digest(file->path);
    if (!info || info->size == 0) {
        co_return std::nullopt;
    }
    co_return info;
}

Task<std::optional<StagedData>> stage_web_picture(std::string url, std::string folder) {
    auto body = std::make_shared<StreamedBody>(std::move(folder));
    const bool fetched = co_await fetch_web_picture(url, body);
    if (!fetched) {
        co_return std::nullopt;
    }
    StreamedBody::Result streamed = co_await body->finish();
    if (streamed.info.size == 0) {
        co_return std::nullopt;
    }
    if (!looks_like_picture(streamed.head)) {
        log_not_a_picture(url);
        co_return std::nullopt;
    }
    StagedData staged{std::move(streamed.staged), std::move(streamed.info.md5), streamed.info.size};
    co_return staged;
}

std::string get_file_path_by_type(const std::string& file_path, ResourceType typ) {
    if (typ == ResourceType::SIYUAN) {
        return workspace_file(SiyuanConfig::instance().data_dir, file_path);
    }
    return file_path;
}

Task<std::size_t> async_save_data_to_local_file(std::string file_path, std::string data) {
    const std::size_t written = co_await async_write_file(std::move(file_path), std::move(data));
    co_return written;
}
