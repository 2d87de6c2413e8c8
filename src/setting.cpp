/*
 * Reads the service's settings from the environment with fixed defaults, each one once through a
 * function-local static. Numeric values are checked strictly, and an invalid value throws.
 */
#include "setting.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "tools/base.h"
#include "tools/string.h"

namespace setting {
namespace {

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    return (value != nullptr && *value != '\0') ? value : fallback;
}

std::string account_home() {
    const passwd* pw = getpwuid(getuid());
    // Without a passwd entry, the literal "~" is returned.
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "~";
}

}  // namespace

std::size_t bytes_from(const char* variable, const char* value, std::size_t fallback) {
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    const std::string text = value;
    std::size_t bytes = 0;
    // Every character must be a digit and from_chars must consume them all: "1048576" gives
    // 1048576, while "1M", "-1", "0" and a value past size_t's range throw.
    const bool digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (!digits || ec != std::errc() || end != text.data() + text.size() || bytes == 0) {
        throw std::invalid_argument(std::string(variable) +
                                    " is not a positive number of bytes: " + text);
    }
    return bytes;
}

int PORT() {
    // Evaluated on the first call; if it throws, the next call tries again.
    static const int port = [] {
        const std::string text = env_or("BRIMWELL_PORT", "38546");
        std::size_t used = 0;
        // stoi itself throws for text that does not start with a number; "80x" parses 2 of its 3
        // characters and is refused below.
        const int value = std::stoi(text, &used);
        if (used != text.size() || value < 1 || value > 65535) {
            throw std::invalid_argument("BRIMWELL_PORT is not a port number: " + text);
        }
        return value;
    }();
    return port;
}

const std::string& HOST() {
    static const std::string host = "127.0.0.1";
    return host;
}

const std::string& siyuan_url() {
    static const std::string url = env_or("BRIMWELL_SIYUAN_URL", "http://127.0.0.1:6806");
    return url;
}

const std::string& cloud123_url() {
    static const std::string url = env_or("BRIMWELL_CLOUD123_URL", "https://open-api.123pan.com");
    return url;
}

const std::string& picgo_url() {
    static const std::string url = env_or("BRIMWELL_PICGO_URL", "http://127.0.0.1:36677/upload");
    return url;
}

std::string home_dir(const char* home_env) {
    if (home_env == nullptr) {
        return account_home();
    }
    std::string home = home_env;
    // "/home/u/" becomes "/home/u"; both "///" and "" become "/".
    while (!home.empty() && home.back() == '/') {
        home.pop_back();
    }
    return home.empty() ? "/" : home;
}

std::string log_dir_for(const std::string& home) {
    return path_join(home, ".config/siyuan/log");
}

const std::string& log_path() {
    static const std::string path = [] {
        std::string dir = log_dir_for(home_dir(std::getenv("HOME")));
        // The directory is created on first use only; later calls return the cached path without
        // touching the disk.
        exist_or_create(dir);
        return dir;
    }();
    return path;
}

}  // namespace setting
