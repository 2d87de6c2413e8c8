// Test entry: the whole test process gets a HOME of its own, so that in-process loggers write
// below a temporary folder and never into the user's real log directory, and one stand-in
// kernel that in-process code talks to. The network libraries are set up on this thread first, as
// the service does at start: OpenSSL set up by its first use on a file thread keeps an error state
// that the thread's end never frees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/process_kernel.h"
#include "support/temp_dir.h"
#include "tools/net.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    init_curl();
    stub::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::current_path(home.path());
    stub::process_kernel();  // before anything reads the kernel address
    return RUN_ALL_TESTS();
}
