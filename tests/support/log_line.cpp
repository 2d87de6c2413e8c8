/*
 * Cuts log lines down to their level and message; lines of another shape are returned unchanged.
 */
#include "support/log_line.h"

namespace stub {

std::string level_and_message(const std::string& line) {
    const std::size_t level = line.find("][");
    const std::size_t level_end = line.find(']', level + 2);
    // Example: "[t][WARN][x] - slow" gives "WARN slow". The level runs from the first "][" to the
    // next "]", and the message starts after the next " - ".
    const std::size_t message = line.find(" - ", level_end);
    if (level == std::string::npos || level_end == std::string::npos ||
        message == std::string::npos) {
        return line;
    }
    return line.substr(level + 2, level_end - level - 2) + " " + line.substr(message + 3);
}

std::vector<std::string> levels_and_messages(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        out.push_back(level_and_message(line));
    }
    return out;
}

}  // namespace stub
