#pragma once
// Reads the lines that a log file gained after the watch was created.
#include <string>
#include <vector>

namespace stub {

class LogWatch {
  public:
    explicit LogWatch(std::string path);  // remembers the file's current size
    std::vector<std::string> new_lines() const;
    // The new lines holding `needle`.
    std::vector<std::string> matching(const std::string& needle) const;

  private:
    std::string path_;
    std::size_t offset_ = 0;
};

// The file of an in-process logger ("<log_path>/<name>.log").
std::string logger_file(const std::string& logger_name);

}  // namespace stub
