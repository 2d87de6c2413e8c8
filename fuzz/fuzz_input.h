#pragma once
// Shared by the fuzz targets: the input as text, split into parts, and quiet loggers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log.h"

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text cut at every NUL byte, into at least `count` parts (missing ones empty).
inline std::vector<std::string> parts_of(std::string_view text, std::size_t count) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find('\0'); at != std::string_view::npos;
         start = at + 1, at = text.find('\0', start)) {
        parts.emplace_back(text.substr(start, at - start));
    }
    parts.emplace_back(text.substr(start));
    parts.resize(std::max(parts.size(), count));
    return parts;
}

// The service logs to files for every name it hands out; the fuzzer has no use for them.
inline void silence_logs() {
    for (const auto& name : service_logger_names()) {
        get_logger(name)->set_level(spdlog::level::off);
    }
}
