// Reading a request-sized body of many distinct members with the service's JSON reader.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/json.h"

namespace {

void BM_ParseManyMembers(benchmark::State& state) {
    std::string text = "{";
    for (int64_t i = 0; i < state.range(0); ++i) {
        text += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":0";
    }
    text += "}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_json(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// 131,000 members fill about 1 MiB, the largest body the service reads.
BENCHMARK(BM_ParseManyMembers)->Arg(1000)->Arg(131000)->Unit(benchmark::kMillisecond);

}  // namespace
