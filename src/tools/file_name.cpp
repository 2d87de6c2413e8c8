// Splitting picture links into folder, file name and extension.
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "tools/file.h"

namespace {

constexpr std::string_view kSeparators = "/\\";

// Where the next separator at or after `from` stands, or the end of `path`.
std::size_t next_separator(std::string_view path, std::size_t from) {
    return std::min(path.find_first_of(kSeparators, from), path.size());
}

// Length of the network share ("//server/share", either separator) that leads `path`, or 0.
std::size_t share_length(std::string_view path) {
    if (path.size() < 2 || kSeparators.find(path[0]) == std::string_view::npos ||
        kSeparators.find(path[1]) == std::string_view::npos) {
        return 0;
    }
    const std::size_t server_end = next_separator(path, 2);
    if (server_end == 2 || server_end == path.size()) {
        return 0;
    }
    const std::size_t share_end = next_separator(path, server_end + 1);
    return share_end == server_end + 1 ? 0 : share_end;
}

// Length of the drive ("C:", one character and a colon) that leads `path`, or 0.
std::size_t drive_length(std::string_view path) {
    if (path.empty()) {
        return 0;
    }
    std::int32_t after_first = 0;
    U8_FWD_1(path.data(), after_first, static_cast<std::int32_t>(path.size()));
    const auto colon = static_cast<std::size_t>(after_first);
    return colon < path.size() && path[colon] == ':' ? colon + 1 : 0;
}

// The leading part of a Windows path that is no component: a share or a drive.
std::size_t prefix_length(std::string_view path) {
    const std::size_t share = share_length(path);
    return share != 0 ? share : drive_length(path);
}

// The last component that is neither empty nor "." after the prefix; both separators count.
std::string_view final_component(std::string_view path) {
    std::string_view last;
    std::size_t start = prefix_length(path);
    while (start <= path.size()) {
        const std::size_t stop = next_separator(path, start);
        const std::string_view part = path.substr(start, stop - start);
        if (!part.empty() && part != ".") {
            last = part;
        }
        start = stop + 1;
    }
    return last;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

const std::set<std::string>& common_extension() {
    static const std::set<std::string> members = {
        "ai",  "apng", "avif", "bmp", "cdr", "dxf", "eps", "exif", "fpx", "gif",  "jpg",
        "pcd", "pcx",  "png",  "psd", "raw", "svg", "tga", "tif",  "ufo", "webp", "wmf"};
    return members;
}

FileNameParts get_file_name_and_extension(std::string_view file_path) {
    const std::size_t slash = file_path.rfind('/');
    FileNameParts parts;
    parts.dir = slash == std::string_view::npos ? "" : file_path.substr(0, slash);
    const std::string_view component = final_component(file_path);
    const std::size_t dot = component.rfind('.');
    if (dot != std::string_view::npos && dot != 0 &&
        common_extension().contains(ascii_lower(component.substr(dot + 1)))) {
        parts.name = component.substr(0, dot);
        parts.extension = component.substr(dot);
    } else {
        parts.name = component;
    }
    return parts;
}
