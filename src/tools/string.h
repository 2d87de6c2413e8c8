#pragma once
// Text helpers shared by the whole service.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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

// ---- Unicode-aware text handling ----

// White space as the service understands it: category Zs, or bidirectional class WS, B or S
// (tab, line feed, carriage return, U+00A0 and U+3000 are; U+200B is not).
bool is_white_space(char32_t c);
// `text` without white space at either end.
std::string strip(std::string_view text);

// White space trimmed from both ends, then every "\" turned into "/".
std::string unification_file_path(std::string_view path);

// Name and collision number: a trailing "-" followed by decimal digits (category Nd, any script)
// worth less than 100 is split off; every other "-" becomes "_".
std::pair<std::string, int> get_true_file_name(std::string_view filename);
// "-<number>", or "" for 0.
std::string get_suffix_by_num(int number);
// Matches of the special-character pattern become "_", then runs of "_" collapse to one.
std::string replace_special_characters(std::string_view text);
// "<prefix>_<text>" unless the prefix is empty or already leads the text.
std::string add_prefix(std::string_view text, std::string_view prefix);
