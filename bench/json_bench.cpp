// Throughput of the one-line JSON writer on an attribute-view sized document.
#include <benchmark/benchmark.h>

#include "tools/json.h"

namespace {

// Builds a view with one key whose values list holds `rows` entries, each carrying one image
// asset. The ids and asset paths embed the row number, so no two entries are alike.
Json sample_view(int rows) {
    Json values = Json::array();
    for (int i = 0; i < rows; ++i) {
        values.push_back(
            {{"id", "20241020153030-val" + std::to_string(i)},
             {"type", "mAsset"},
             {"mAsset", Json::array({{{"type", "image"},
                                      {"name", "照片"},
                                      {"content", "assets/p-" + std::to_string(i) + ".png"}}})}});
    }
    return {{"spec", 3},
            {"keyValues", Json::array({{{"key", {{"type", "mAsset"}}}, {"values", values}}})}};
}

void BM_DumpLine(benchmark::State& state) {
    const Json view = sample_view(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    // Output sizes are summed across iterations so that SetBytesProcessed reports the writer's
    // throughput. DoNotOptimize keeps the dumped text from being discarded.
    for (auto _ : state) {
        const std::string text = dump_line(view);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DumpLine)->Arg(100)->Arg(10000);

}  // namespace
