#include "tools/picture_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

void check_picture_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::runtime_error("cannot read '" + path + "': not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxPictureBytes) {
        throw std::runtime_error("cannot read '" + path + "': larger than " +
                                 std::to_string(kMaxPictureBytes) + " bytes");
    }
}

bool is_inside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path inner = fs::absolute(path, ec).lexically_normal();
    const fs::path outer = fs::absolute(folder, ec).lexically_normal();
    if (ec) {
        return false;
    }
    const fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

namespace {

bool starts(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

bool is_svg(std::string_view bytes) {
    const auto text = bytes.substr(0, 4096);
    const auto first = std::find_if(text.begin(), text.end(), [](char c) {
        return !std::isspace(static_cast<unsigned char>(c));
    });
    const std::string_view rest(first, text.end());
    return (starts(rest, "<?xml") || starts(rest, "<svg") || starts(rest, "<!--") ||
            starts(rest, "<!DOCTYPE svg")) &&
           text.find("<svg") != std::string_view::npos;
}

}  // namespace

bool looks_like_picture(std::string_view bytes) {
    using namespace std::string_view_literals;
    static constexpr std::array kMagic = {
        "\x89PNG\r\n\x1a\n"sv,
        "\xff\xd8\xff"sv,
        "GIF87a"sv,
        "GIF89a"sv,
        "BM"sv,
        "II*\0"sv,
        "MM\0*"sv,
        "\0\0\1\0"sv,
        "8BPS"sv,
    };
    if (std::any_of(kMagic.begin(), kMagic.end(),
                    [&](std::string_view magic) { return starts(bytes, magic); })) {
        return true;
    }
    if (starts(bytes, "RIFF") && starts(bytes, "WEBP", 8)) {
        return true;
    }
    // ISO media files: a box of type "ftyp" whose brand names a picture format.
    if (starts(bytes, "ftyp", 4)) {
        static constexpr std::array kBrands = {"avif"sv, "avis"sv, "heic"sv,
                                               "heix"sv, "mif1"sv, "msf1"sv};
        return std::any_of(kBrands.begin(), kBrands.end(),
                           [&](std::string_view brand) { return starts(bytes, brand, 8); });
    }
    return is_svg(bytes);
}
