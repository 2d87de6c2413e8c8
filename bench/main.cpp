// Benchmark entry: a HOME of its own and the naming lines kept off the console.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "common/private_home.h"

int main(int argc, char** argv) {
    const std::string home = use_private_home();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
