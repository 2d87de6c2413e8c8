#include "control/link_rewrite.h"

#include <filesystem>

#include "config/siyuan.h"
#include "entity/picture_reference.h"
#include "tools/string.h"

namespace {

bool exists_in_workspace(const std::string& link) {
    std::error_code ec;
    return std::filesystem::exists(path_join(SiyuanConfig::instance().data_dir, link), ec);
}

// Kernels 2.11.1 to 3.2.x give a stored space of a link as "%20" in the block's text. Stored
// back so, the link no longer names its file exactly, and the kernel's clean-up of unused assets
// would remove the file.
std::string as_on_disk(const std::string& destination) {
    const std::string folder = std::string(SiyuanConfig::assets_sub_dir) + "/";
    if (!starts_with(destination, folder) || destination.find("%20") == std::string::npos ||
        exists_in_workspace(destination)) {
        return destination;
    }
    std::string spaced = replace_all(destination, "%20", " ");
    return exists_in_workspace(spaced) ? spaced : destination;
}

}  // namespace

std::optional<std::string> with_new_link(std::string_view markdown, std::string_view old_link,
                                         std::string_view new_link) {
    std::string out;
    std::size_t copied = 0;
    bool matched = false;
    for (const PictureReference& reference : read_picture_references(markdown)) {
        const bool named = same_link(reference.destination, old_link);
        matched = matched || named;
        out.append(markdown.substr(copied, reference.dest_begin - copied));
        out += named ? std::string(new_link) : as_on_disk(reference.destination);
        copied = reference.dest_end;
    }
    if (!matched) {
        return std::nullopt;
    }
    out.append(markdown.substr(copied));
    return out;
}
