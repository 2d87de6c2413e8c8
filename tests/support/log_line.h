#pragma once
// A log file line ("[time][LEVEL] logger - message") reduced to "LEVEL message", so that tests
// compare level and text without the time.
#include <string>
#include <vector>

namespace stub {

std::string level_and_message(const std::string& line);
std::vector<std::string> levels_and_messages(const std::vector<std::string>& lines);

}  // namespace stub
