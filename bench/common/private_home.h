#pragma once
// A HOME of the benchmark's own, so that loggers never write into the user's log directory.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "log.h"

// Creates a temporary folder, makes it HOME and keeps the naming lines off the console, so that
// the figures show the work, not the terminal. Returns the folder, for the caller to remove.
inline std::string use_private_home() {
    std::string home = (std::filesystem::temp_directory_path() / "brimwell-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary HOME");
    }
    ::setenv("HOME", home.c_str(), 1);
    get_logger("entity")->set_level(spdlog::level::warn);
    return home;
}
