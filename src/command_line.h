#pragma once
// The command line. Without arguments the service starts; --version and --help answer and end
// the process; anything else is refused with the usage.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Nothing when the service should start; otherwise the process's exit status, after the answer
// was written to `out` (0) or the error and the usage to `err` (2).
std::optional<int> handle_command_line(const std::vector<std::string>& args, std::ostream& out,
                                       std::ostream& err);
