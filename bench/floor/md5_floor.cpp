// The floor a workspace rebuild is measured against: one thread reads every file named in the
// list file (one path a line) whole and hashes it, with the project's own read and digest. Prints
// the number of bytes hashed.
#include <fstream>
#include <iostream>
#include <string>

#include "tools/file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: brimwell-md5-floor LIST_FILE\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    long long bytes = 0;
    std::string path;
    while (std::getline(list, path)) {
        bytes += get_file_info(read_file(path)).size;
    }
    std::cout << bytes << "\n";
    return 0;
}
