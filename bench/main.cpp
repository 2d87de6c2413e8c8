// Benchmark entry: a HOME of its own so that loggers never write into the user's log directory,
// and the naming lines kept off the console so that the figures show the work, not the terminal.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "log.h"

int main(int argc, char** argv) {
    std::string home = (std::filesystem::temp_directory_path() / "brimwell-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) {
        return 1;
    }
    ::setenv("HOME", home.c_str(), 1);
    get_logger("entity")->set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
