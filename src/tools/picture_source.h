#pragma once
// What the service agrees to read as a picture. Links in notes can point anywhere: at devices
// that never end, pipes that never deliver, the workspace's settings and keys, or huge files.
#include <cstddef>
#include <string>
#include <string_view>

// The largest picture taken, counted after decoding: a larger web reply is a transport failure,
// a larger file is not read.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// looks_like_picture reads no further than this many first bytes.
inline constexpr std::size_t kPictureHeadBytes = 4096;

// Raises, as a file that cannot be read does, unless the file at `path` is a regular file (links
// followed) of at most kMaxPictureBytes; its size. A path where nothing exists passes with the
// size 0: reading it fails.
std::size_t check_picture_file(const std::string& path);

// True when `path`, made absolute and normalised, lies inside the folder `folder`.
bool is_inside(const std::string& path, const std::string& folder);
// True when `path` lies inside `folder` as written, or once symbolic links on either side are
// resolved: a link elsewhere that leads into the folder counts as inside.
bool leads_inside(const std::string& path, const std::string& folder);

// True when `bytes` begin as a picture file does: the kinds the naming knows by their extension
// (PNG and APNG, JPEG and Exif, GIF, WebP, AVIF, BMP, TIFF and the camera raw files built on it
// or of their own, Photoshop, CorelDRAW, DXF, EPS, Photo CD, PCX, Targa, WMF, SVG text starting
// with "<svg" or "<?xml"), and the icon and HEIF pictures.
bool looks_like_picture(std::string_view bytes);
