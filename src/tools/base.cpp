/*
 * Holds the process-wide instance map and creates missing directories.
 */
#include "tools/base.h"

#include <filesystem>

namespace detail {
std::map<std::type_index, std::shared_ptr<void>>& singleton_instances() {
    static std::map<std::type_index, std::shared_ptr<void>> instances;
    return instances;
}
}  // namespace detail

const std::string& exist_or_create(const std::string& path) {
    std::error_code ec;
    // A failed existence check counts as absent, and create_directories then throws.
    if (!std::filesystem::exists(path, ec)) {
        std::filesystem::create_directories(path);
    }
    return path;
}
