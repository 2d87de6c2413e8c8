#pragma once
// Text helpers shared by the whole service.
#include <initializer_list>
#include <string>
#include <string_view>

// Joins path parts the POSIX way: a "/" goes between two parts unless the left one is empty or
// already ends with "/"; a part that begins with "/" discards everything before it.
std::string posix_join(std::initializer_list<std::string_view> parts);

template <class... Parts>
std::string path_join(const Parts&... parts) {
    return posix_join({std::string_view(parts)...});
}

// Replaces every occurrence of `from` (non-empty) in `text` with `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

bool starts_with(std::string_view text, std::string_view prefix);
