#pragma once
// Picture references as the note application's Markdown engine reads them, in the Markdown of the
// SQL index, in getBlockKramdown's text, in the document trees of `.sy` files and in the asset
// cells of database views; and the one way the service compares links: decoded.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/file.h"
#include "tools/json.h"

// One `![alt](dest "title")`.
struct PictureReference {
    std::size_t begin = 0;  // the whole reference, byte offsets into the text
    std::size_t end = 0;
    std::size_t dest_begin = 0;  // the destination as written (inside the brackets of `<dest>`)
    std::size_t dest_end = 0;
    std::string alt;                   // backslash escapes and &quot; resolved
    std::string destination;           // as written
    std::optional<std::string> title;  // backslash escapes and &quot; resolved
};

// Every picture reference of `text`, left to right, none inside another or inside a code span.
// The destination may hold balanced parentheses and raw spaces; it ends at the balancing ")" or
// at a space followed by a quoted title. A reference never spans a line break; one that does not
// close (unbalanced parentheses, an open title) is plain text.
std::vector<PictureReference> read_picture_references(std::string_view text);
std::optional<PictureReference> first_picture_reference(std::string_view text);

// The `content` of every asset of every asset cell of a database view document; nothing when the
// document is no view. A null `keyValues`, columns without `values` and cells without `mAsset`
// are what the kernel writes for empty ones.
std::optional<std::vector<std::string>> view_asset_links(const Json& view);

// The destination of every picture of a document tree, as the kernel stored it in the `.sy`
// file: the `Data` of each NodeLinkDest under a NodeImage, anywhere in the tree. Nothing when
// `tree` is no document tree (an object whose `Type` is "NodeDocument").
std::optional<std::vector<std::string>> sy_picture_links(const Json& tree);

// `link` with its percent escapes decoded when that gives valid UTF-8; otherwise as written.
std::string decode_link(std::string_view link);
// Two links name the same file when they are equal decoded: the SQL index spells a space of a
// stored link "%20", the kernel's block text gives it raw.
bool same_link(std::string_view a, std::string_view b);
// The folder part of `link` as written, and its own file name and extension, each decoded.
FileNameParts link_file_name(std::string_view link);

// True for a link that may stand as written in a picture reference: an absolute http(s) URL with a
// host, without white space or control characters, and with balanced parentheses.
bool is_writable_web_link(std::string_view link);
