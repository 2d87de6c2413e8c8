// Cutting a file's bytes into the slices of a sliced upload.
#include <stdexcept>

#include "tools/file.h"

std::vector<std::string_view> split_file_context(std::string_view file, std::size_t slice_size) {
    if (slice_size == 0) {
        throw std::invalid_argument("split_file_context: slice size must be positive");
    }
    std::vector<std::string_view> slices;
    for (std::size_t at = 0; at < file.size(); at += slice_size) {
        slices.push_back(file.substr(at, slice_size));
    }
    return slices;
}
