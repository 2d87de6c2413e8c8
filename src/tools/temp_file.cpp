/*
 * Names the temporary file of a replacing write as the path plus ".tmp.", the process id, "." and
 * a per-process counter, and later sweeps a folder for names of that form whose process is gone.
 * The name is the only record: `writer_of` reads the process id back out of it, and a file is
 * removed only when that id is positive, no longer running, and the entry is a regular file.
 */
#include "tools/temp_file.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kMarker = ".tmp.";

// Parses the whole of `text` as a base-10 long; an empty text, trailing characters or an overflow
// give nothing. A leading '-' is accepted by from_chars, so a negative id can come back.
std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The id of the process that wrote the temporary file `name`, when it is one.
std::optional<long> writer_of(std::string_view name) {
    // The counter must be the last dot-separated part. For "notes.md.tmp.4242.7" it is "7", the
    // marker is found just before "4242", and 4242 is returned.
    const auto counter_at = name.rfind('.');
    if (counter_at == std::string_view::npos || !number(name.substr(counter_at + 1))) {
        return std::nullopt;
    }
    const auto marker_at = name.rfind(kMarker, counter_at);
    // A marker at position 0 means no file name precedes it, so the name is not taken as a
    // temporary file.
    if (marker_at == std::string_view::npos || marker_at == 0) {
        return std::nullopt;
    }
    return number(name.substr(marker_at + kMarker.size(), counter_at - marker_at - kMarker.size()));
}

bool is_running(long pid) {
    // Besides the process itself, kill with signal 0 only probes for the process. Any error other
    // than ESRCH, such as EPERM for another user's process, still means it exists.
    return pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string temp_name_beside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + std::string(kMarker) + std::to_string(::getpid()) + "." +
           std::to_string(++counter);
}

std::vector<std::string> remove_leftover_temp_files(const std::string& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto pid = writer_of(it->path().filename().string());
        // Ids of zero or below are skipped, because kill treats them as process groups rather than
        // a single process.
        if (!pid || *pid <= 0 || is_running(*pid) || !it->is_regular_file(ec)) {
            continue;
        }
        std::error_code gone;
        if (std::filesystem::remove(it->path(), gone)) {
            removed.push_back(it->path().string());
        }
    }
    return removed;
}
