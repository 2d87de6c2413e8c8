// Picture bytes: deciding where a link points, fetching and saving the bytes, and their digest.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "api/base.h"
#include "config/siyuan.h"
#include "log.h"
#include "tools/file.h"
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

std::string hex(const unsigned char* bytes, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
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

FileInfo get_file_info(std::string_view file) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(file.data(), file.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("get_file_info: MD5 digest failed");
    }
    return {hex(digest, size), static_cast<long long>(file.size())};
}

Task<std::optional<std::string>> async_get_file_data(std::string file_path, ResourceType typ) {
    switch (typ) {
        case ResourceType::WEB: {
            const std::string from = "async_get_file_data";
            const std::optional<AsyncReply> reply =
                co_await CommonAsyncRequest::Get(file_path, from);
            if (!reply) {
                co_return std::nullopt;
            }
            co_return reply->read();
        }
        case ResourceType::LOCAL:
        case ResourceType::SIYUAN: {
            const std::string path = get_file_path_by_type(file_path, typ);
            std::string content = co_await async_read_file(path);
            co_return content;
        }
    }
    co_return std::nullopt;
}

Task<std::optional<FileData>> get_file_info_by_type(std::string file_path, ResourceType typ) {
    std::optional<std::string> data = co_await async_get_file_data(std::move(file_path), typ);
    if (!data || data->empty()) {
        co_return std::nullopt;
    }
    FileInfo info = get_file_info(*data);
    FileData fetched{std::move(*data), std::move(info.md5), info.size};
    co_return fetched;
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
