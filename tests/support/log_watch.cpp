/*
 * Gives tests the lines a log file gained since a LogWatch was built. It remembers the file's byte
 * size at construction and rereads from that offset on each call. logger_file builds a logger's
 * file path under the configured log folder.
 */
#include "support/log_watch.h"

#include <sstream>

#include "setting.h"
#include "support/temp_dir.h"

namespace stub {

LogWatch::LogWatch(std::string path) : path_(std::move(path)) {
    offset_ = file_exists(path_) ? read_text(path_).size() : 0;
}

std::vector<std::string> LogWatch::new_lines() const {
    std::vector<std::string> lines;
    if (!file_exists(path_))
        return lines;
    // Each call rereads the whole file, so repeated calls return the same lines plus any newer
    // ones. The file must not have shrunk below offset_, or substr throws std::out_of_range.
    std::istringstream in(read_text(path_).substr(offset_));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LogWatch::matching(const std::string& needle) const {
    std::vector<std::string> hits;
    for (auto& line : new_lines()) {
        if (line.find(needle) != std::string::npos)
            hits.push_back(line);
    }
    return hits;
}

std::string logger_file(const std::string& logger_name) {
    return setting::log_path() + "/" + logger_name + ".log";
}

}  // namespace stub
