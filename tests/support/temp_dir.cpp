/*
 * TempDir makes a unique folder under the system temp directory with mkdtemp and removes it with
 * all its contents when destroyed. The free helpers write, read and test files by path.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace stub {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brimwell-test-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, which is why the writable pattern buffer is handed
    // over and then kept as path_.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are restored on the top folder first, so a test that locked it does not
    // block remove_all. Both calls report errors through ec, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Checking the stream after the write catches both a failed open and a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace stub
