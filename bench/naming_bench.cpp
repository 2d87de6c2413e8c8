// Cost of naming pictures as the name record grows: every name is a lookup in the counts and the
// digest maps, so naming n pictures should stay linear in n.
#include <benchmark/benchmark.h>

#include "entity/siyuan.h"
#include "tools/file.h"

namespace {

void BM_NameManyPictures(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Record::instance() = Record();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            SiyuanBlockResource resource(
                Json{{"id", "p" + std::to_string(i)},
                     {"markdown", "![](assets/photo-" + std::to_string(i % 50) + ".png)"},
                     {"title", "旅行"}});
            resource._FindReference();
            resource.file_md5 = get_file_info(std::to_string(i)).md5;
            resource._GenFileName();
            benchmark::DoNotOptimize(resource.filename);
        }
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NameManyPictures)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

}  // namespace
