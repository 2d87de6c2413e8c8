#pragma once
// What the service agrees to read as a picture. Links in notes can point anywhere: at devices
// that never end, pipes that never deliver, files outside the workspace, or huge files.
#include <cstddef>
#include <string>
#include <string_view>

// The largest picture taken, counted after decoding: a larger web reply is a transport failure,
// a larger file is not read.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// Raises, as a file that cannot be read does, unless the file at `path` is a regular file (links
// followed) of at most kMaxPictureBytes. A path where nothing exists passes: reading it fails.
void check_picture_file(const std::string& path);

// True when `path`, made absolute and normalised, lies inside the folder `folder`.
bool is_inside(const std::string& path, const std::string& folder);

// True when `bytes` begin as a picture file of a common format does (PNG, JPEG, GIF, WebP, BMP,
// TIFF, ICO, AVIF/HEIF, Photoshop, or SVG text).
bool looks_like_picture(std::string_view bytes);
