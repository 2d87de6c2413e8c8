// One document of N pictures uploaded through the upload tool, which takes 1 s per picture
// and stores uploads side by side: the service's time against N/4 s, the time of four uploads
// at a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "api/picgo.h"
#include "support/fake_picgo.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

constexpr const char* kDoc = "20240101000000-doc0001";

void BM_PicGoSideBySide(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    stub::FakePicGo picgo;
    stub::ServiceOptions options;
    options.picgo_url = picgo.url();
    stub::ServiceEnv env(options);
    env.configure("tk", {{"picgo", {{"remote_path", picgo.link_prefix()}}}});
    env.kernel.add_document(kDoc, "bench");
    for (int i = 0; i < count; ++i) {
        const std::string name = "pic" + std::to_string(i) + ".png";
        stub::write_text(env.workspace / ("assets/" + name), stub::png(std::to_string(i)));
        env.kernel.add_paragraph("p" + std::to_string(i), kDoc, "![](assets/" + name + ")");
    }
    picgo.answer_after(std::chrono::seconds(1));
    const Json body = {
        {"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", kDoc}, {"end_point", 2}};
    double service = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const stub::JsonReply reply = env.post("/siyuan/notebooks", body);
        service = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (reply.status != 200 || picgo.locations().size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("the upload did not send every picture");
        }
    }
    const double reference = count / static_cast<double>(APIPicGo::max_side_by_side);
    state.counters["reference_s"] = reference;
    state.counters["ratio"] = service / reference;
    std::printf("picgo_side_by_side/%d: service %.2f s, reference %.2f s, ratio %.2f\n", count,
                service, reference, service / reference);
}
// One iteration each: a second run would find every picture recorded and send nothing.
BENCHMARK(BM_PicGoSideBySide)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
