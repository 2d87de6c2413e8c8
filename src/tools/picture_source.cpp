/*
 * Decides what may be read as a picture. check_picture_file inspects a path before it is read.
 * is_inside compares paths lexically against a folder, and leads_inside repeats that comparison
 * once symbolic links are resolved. looks_like_picture tests a file's first bytes against fixed
 * signatures and a few header checks. Those checks are pure functions over a byte view, and each
 * one checks the length it needs before reading, so a short head yields false instead of a read
 * past its end.
 */
#include "tools/picture_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

// stat follows symbolic links, so a link is judged by its target. A failed stat returns 0, which
// leaves the later read to report the missing file.
std::size_t check_picture_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::runtime_error("cannot read '" + path + "': not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxPictureBytes) {
        throw std::runtime_error("cannot read '" + path + "': larger than " +
                                 std::to_string(kMaxPictureBytes) + " bytes");
    }
    return static_cast<std::size_t>(info.st_size);
}

// Purely lexical, with no filesystem access. Examples with folder "/a": "/a/b/../c" gives relative
// "c", so true; "/a" gives ".", so false; "/ab" gives "../ab", so false. An empty relative path,
// for example between different root names, also yields false.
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

// weakly_canonical resolves links along the part of each path that exists; any error yields false.
// Example: "/tmp/l", a link to "/w/x", with folder "/w" is true.
bool leads_inside(const std::string& path, const std::string& folder) {
    if (is_inside(path, folder)) {
        return true;
    }
    std::error_code ec;
    const fs::path real_path = fs::weakly_canonical(path, ec);
    const fs::path real_folder = ec ? fs::path() : fs::weakly_canonical(folder, ec);
    return !ec && is_inside(real_path.string(), real_folder.string());
}

namespace {

using namespace std::string_view_literals;

bool starts(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    // The length is checked before substr, which keeps substr within range; `at` lets a signature
    // sit at an offset.
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

std::string_view skip_blanks(std::string_view text) {
    const auto first = std::find_if(text.begin(), text.end(), [](char c) {
        // Characters are cast to unsigned char because std::isspace is undefined for negative
        // values other than EOF.
        return !std::isspace(static_cast<unsigned char>(c));
    });
    return {first, text.end()};
}

unsigned byte_at(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

bool one_of(unsigned value, std::initializer_list<unsigned> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

struct Magic {
    std::size_t at;
    std::string_view bytes;
};

// The sv literals keep embedded zero bytes in each signature's length; a plain char pointer would
// end at the first zero.
constexpr std::array kMagic = {
    Magic{0, "\x89PNG\r\n\x1a\n"sv},
    Magic{0, "\xff\xd8\xff"sv},
    Magic{0, "GIF87a"sv},
    Magic{0, "GIF89a"sv},
    Magic{0, "II*\0"sv},  // TIFF, and the camera raw files built on it
    Magic{0, "MM\0*"sv},
    Magic{0, "IIU\0"sv},  // Panasonic raw
    Magic{0, "IIRO"sv},   // Olympus raw
    Magic{0, "IIRS"sv},
    Magic{0, "FUJIFILMCCD-RAW"sv},
    Magic{0, "\0\0\1\0"sv},  // icon
    Magic{0, "8BPS"sv},      // Photoshop
    Magic{0, "%!PS"sv},      // EPS
    Magic{0, "\xc5\xd0\xd3\xc6"sv},
    Magic{0, "\xd7\xcd\xc6\x9a"sv},  // WMF, placeable and plain
    Magic{0, "\x01\0\x09\0\0\x03"sv},
    Magic{0, "\x02\0\x09\0\0\x03"sv},
    Magic{0, "AutoCAD Binary DXF"sv},
    Magic{2048, "PCD_IPI"sv},  // Photo CD
};

// BMP: two letters, then a header whose size names one of the known header versions.
bool is_bmp(std::string_view bytes) {
    // Reads bytes 14 to 17 only after checking there are at least 18.
    return starts(bytes, "BM") && bytes.size() >= 18 &&
           one_of(byte_at(bytes, 14), {12, 40, 52, 56, 64, 108, 124}) &&
           starts(bytes, "\0\0\0"sv, 15);
}

// RIFF files: WebP and CorelDRAW.
bool is_riff_picture(std::string_view bytes) {
    return starts(bytes, "RIFF") &&
           (starts(bytes, "WEBP", 8) || starts(bytes, "CDR", 8) || starts(bytes, "cdr", 8));
}

// ISO media files: a box of type "ftyp" whose brand names a picture format.
bool is_iso_picture(std::string_view bytes) {
    static constexpr std::array kBrands = {"avif"sv, "avis"sv, "heic"sv, "heix"sv,
                                           "mif1"sv, "msf1"sv, "crx "sv};
    // The box type is checked at offset 4, then the brand at offset 8.
    return starts(bytes, "ftyp", 4) &&
           std::any_of(kBrands.begin(), kBrands.end(),
                       [&](std::string_view brand) { return starts(bytes, brand, 8); });
}

// PCX: a fixed first byte, a known version, run-length coding and a known pixel depth.
bool is_pcx(std::string_view bytes) {
    // At least 128 bytes are required before any of the first four bytes is read.
    return bytes.size() >= 128 && byte_at(bytes, 0) == 0x0a &&
           one_of(byte_at(bytes, 1), {0, 2, 3, 4, 5}) && byte_at(bytes, 2) == 1 &&
           one_of(byte_at(bytes, 3), {1, 2, 4, 8});
}

// Targa has no signature: its header must hold a known image type with the colour map that
// type needs, a known pixel depth and a size.
bool is_targa(std::string_view bytes) {
    if (bytes.size() < 18) {
        return false;
    }
    const unsigned map = byte_at(bytes, 1);
    const unsigned type = byte_at(bytes, 2);
    const bool mapped_type = type == 1 || type == 9;
    // The two byte pairs at 12 and 14 each need at least one nonzero byte.
    const bool sized = (byte_at(bytes, 12) | byte_at(bytes, 13)) != 0 &&
                       (byte_at(bytes, 14) | byte_at(bytes, 15)) != 0;
    // A type in mapped_type requires a map byte of 1; every other type requires 0.
    return one_of(type, {1, 2, 3, 9, 10, 11}) && map == (mapped_type ? 1u : 0u) &&
           one_of(byte_at(bytes, 16), {8, 15, 16, 24, 32}) && sized;
}

// DXF drawings written as text open their first section.
bool is_text_dxf(std::string_view bytes) {
    // Example: "  0\n  SECTION" passes. Only the head is searched, so the blanks cannot run past
    // it.
    const std::string_view text = skip_blanks(bytes.substr(0, kPictureHeadBytes));
    return starts(text, "0") && starts(skip_blanks(text.substr(1)), "SECTION");
}

bool is_svg(std::string_view bytes) {
    // An optional UTF-8 byte order mark is skipped. The text must open with "<svg" or "<?xml"
    // after blanks, and "<svg" must also occur somewhere in the head.
    std::string_view text = bytes.substr(0, kPictureHeadBytes);
    if (starts(text, "\xef\xbb\xbf")) {
        text.remove_prefix(3);
    }
    const std::string_view rest = skip_blanks(text);
    return (starts(rest, "<svg") || starts(rest, "<?xml")) &&
           text.find("<svg") != std::string_view::npos;
}

}  // namespace

bool looks_like_picture(std::string_view bytes) {
    // Any table signature or any of the header checks is enough.
    const bool known = std::any_of(kMagic.begin(), kMagic.end(), [&](const Magic& magic) {
        return starts(bytes, magic.bytes, magic.at);
    });
    return known || is_bmp(bytes) || is_riff_picture(bytes) || is_iso_picture(bytes) ||
           is_pcx(bytes) || is_targa(bytes) || is_text_dxf(bytes) || is_svg(bytes);
}
