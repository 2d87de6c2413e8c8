// "uploadOne" of 60 pictures to the cloud drive against a stand-in platform that answers every
// call after 50 ms: the service's wall time against the same number of platform calls made three
// at a time, and the longest wait of a greeting sent every 10 ms meanwhile. Then the same upload
// against a platform that allows 2 creates a second.
#include <fmt/format.h>

#include <chrono>

#include "measure.h"
#include "scenarios.h"
#include "support/fake_cloud123.h"
#include "workspace.h"

namespace {

// These constants are shared by both runs: 60 pictures, a 50 ms answer per platform call, a
// reference of three calls at a time, and a limit of two creates a second.
constexpr std::size_t kPictures = 60;
constexpr std::size_t kKiB = 1024;
constexpr std::chrono::milliseconds kCallTime{50};
constexpr double kSideBySide = 3;
constexpr int kCreatesPerSecond = 2;
constexpr long long kSliceSize = 16 << 20;  // the platform's usual slice size

// 20 KiB to 2 MiB, well mixed.
std::size_t picture_size(std::size_t index) {
    // Multiplying by 7919 and taking the remainder scatters consecutive indices over 0..999. The
    // next line maps spread 0 to 20 KiB and spread 999 to exactly 2048 KiB, so index 0 gives 20
    // KiB.
    const std::size_t spread = (index * 7919) % 1000;
    return 20 * kKiB + spread * (2048 - 20) * kKiB / 999;
}

// Readings of one upload run. `wall` is in seconds, `longest_wait` and `idle_wait` are in
// milliseconds, `idle_wait` is the longest greeting wait before the upload, and `mib` is the total
// picture volume.
struct Upload {
    double wall = 0;
    double longest_wait = 0;
    double idle_wait = 0;
    int greetings = 0;
    std::size_t platform_calls = 0;
    double mib = 0;
    long status = 0;
    std::size_t uploaded = 0;  // paragraphs rewritten

    // Complete only when the service answered 200 and exactly one paragraph update was recorded
    // per picture.
    bool complete() const { return status == 200 && uploaded == kPictures; }
};

// One document of kPictures workspace pictures uploaded through "uploadOne" to `cloud`.
Upload upload(stub::FakeCloud123& cloud) {
    // Each call builds a new service environment pointed at `cloud`, so the two runs do not share
    // one environment.
    stub::ServiceEnv env({.cloud123_url = cloud.base_url()});
    index_kernel(env.kernel);
    std::vector<std::string> links;
    Upload result;
    for (std::size_t i = 0; i < kPictures; ++i) {
        links.push_back(fmt::format("assets/pic-{}.png", i));
        write_picture(env.workspace / links.back(), picture_size(i), i);
        result.mib += static_cast<double>(picture_size(i)) / kMiB;
    }
    add_paragraphs(env.kernel, links);
    const Json cloud_part = {{"cloud_123",
                              {{"AK", "bench-ak"},
                               {"SK", "bench-sk"},
                               {"dir_id", 42},
                               {"remote_path", cloud.public_url()}}}};
    env.configure(kBenchToken, cloud_part);
    // The idle baseline is taken over 500 ms, after configuring and before the upload starts.
    result.idle_wait = idle_greeting_wait(*env.service, std::chrono::milliseconds(500));

    const Json body = {{"token", kBenchToken},
                       {"method", "uploadOne"},
                       {"notebook_id", kBenchDocument},
                       {"end_point", 1}};
    // The probe starts before the clock so that its greetings cover the whole request. Update and
    // platform request counts are read only once the request has returned.
    GreetingProbe probe(*env.service);
    const auto start = Clock::now();
    result.status = env.post("/siyuan/notebooks", body).status;
    result.wall = seconds_since(start);
    result.longest_wait = probe.stop();
    result.greetings = probe.answered();
    result.uploaded = env.kernel.updates().size();
    result.platform_calls = cloud.requests().size();
    return result;
}

Target all_uploaded(const std::string& label, const Upload& measured) {
    return {fmt::format("{}: answered {}, {} of {} pictures uploaded", label, measured.status,
                        measured.uploaded, kPictures),
            measured.complete()};
}

void calls_side_by_side(Outcome& outcome) {
    stub::FakeCloud123 cloud;
    cloud.set_slice_size(kSliceSize);
    cloud.set_delay(kCallTime);
    const Upload measured = upload(cloud);
    // The reference spreads every platform call the run made, at 50 ms each, over three lanes. For
    // example, 240 calls give 240 × 0.05 / 3 = 4 s.
    const double reference = static_cast<double>(measured.platform_calls) *
                             std::chrono::duration<double>(kCallTime).count() / kSideBySide;
    const std::string label = fmt::format(
        "uploadOne {} pictures ({:.0f} MiB) to 123pan, 50 ms a call", kPictures, measured.mib);
    outcome.figures.push_back(
        {fmt::format("{}, wall s (reference: its {} platform calls 3 at a time)", label,
                     measured.platform_calls),
         measured.wall, reference});
    outcome.figures.push_back({label + ", longest greeting wait ms (reference: idle service)",
                               measured.longest_wait, measured.idle_wait});
    outcome.targets.push_back(all_uploaded(label, measured));
    // The wall target allows 30 % over the reference.
    outcome.targets.push_back(
        {fmt::format("{}: wall {:.2f} s <= 1.3 x {:.2f} s", label, measured.wall, reference),
         measured.wall <= 1.3 * reference});
    outcome.targets.push_back({fmt::format("{}: longest greeting wait {:.1f} ms <= 50 ms ({} "
                                           "greetings)",
                                           label, measured.longest_wait, measured.greetings),
                               measured.longest_wait <= 50});
}

void limited_creates(Outcome& outcome) {
    stub::FakeCloud123 cloud;
    cloud.set_slice_size(kSliceSize);
    cloud.set_delay(kCallTime);
    cloud.limit_rate(stub::FakeCloud123::kCreate, kCreatesPerSecond);
    const Upload measured = upload(cloud);
    // With creates limited, the floor is one create per picture at the allowed rate: 60 / 2 = 30
    // s.
    const double reference = static_cast<double>(kPictures) / kCreatesPerSecond;
    const std::string label =
        fmt::format("uploadOne {} pictures to 123pan allowing {} creates a second", kPictures,
                    kCreatesPerSecond);
    outcome.figures.push_back({label + ", wall s (reference: every create at the allowed rate)",
                               measured.wall, reference});
    // Only completeness is a target here; the label also reports how many creates the platform
    // refused.
    outcome.targets.push_back(all_uploaded(
        fmt::format("{} ({} creates refused as too frequent)", label, cloud.rate_limited()),
        measured));
}

}  // namespace

// Runs the unrestricted upload first, then the rate-limited one, each against its own platform,
// both appending to `outcome`.
void cloud123_upload_figures(Outcome& outcome) {
    calls_side_by_side(outcome);
    limited_creates(outcome);
}
