#pragma once
// A folder of its own for one test, removed with it.
#include <string>

namespace stub {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// Small file helpers for tests.
void write_text(const std::string& path, const std::string& content);  // creates parent folders
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace stub
