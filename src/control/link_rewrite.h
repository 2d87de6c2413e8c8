#pragma once
// Pointing a picture of a paragraph at its new link, in the text the kernel gave for the block.
#include <optional>
#include <string>
#include <string_view>

// `markdown` with the destination of each picture reference that names `old_link` (compared
// decoded) replaced by `new_link`, and every other byte as it was; except that a workspace
// destination in which the kernel wrote "%20" for a space gets its space back when that names the
// file on disk. Nothing when no reference names `old_link`.
std::optional<std::string> with_new_link(std::string_view markdown, std::string_view old_link,
                                         std::string_view new_link);
