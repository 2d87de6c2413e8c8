// "saveOne" of a document with 1,000 web pictures (20 KiB to 2 MiB, 216 MiB in all) from a
// loopback web server, against curl fetching the same pictures into files with 100 parallel
// transfers followed by one sync of their file system (the service keeps every picture on the
// disk): wall time, CPU time, and the service's peak resident memory against the picture budget.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "measure.h"
#include "scenarios.h"
#include "support/fake_web.h"
#include "tools/picture_budget.h"
#include "workspace.h"

namespace {

constexpr std::size_t kPictures = 1000;
constexpr std::size_t kKiB = 1024;

// 20 KiB to 2 MiB, most of them small as in a real document: 216 MiB in all.
std::size_t picture_size(std::size_t index) {
    // (index * 7919) % 1000 takes each value from 0 to 999 once over the 1,000 indexes, since 7919
    // shares no factor with 1000. The power 9.1 keeps most sizes near the floor. Spread 0 gives 20
    // KiB. Spread 0.5 adds about 0.0018 of 2028 KiB, some 3.7 KiB. Spread 1 gives 2048 KiB.
    const double spread = static_cast<double>((index * 7919) % 1000) / 999.0;
    return 20 * kKiB + static_cast<std::size_t>((2048 - 20) * kKiB * std::pow(spread, 9.1));
}

// The program of that name on the PATH.
std::optional<std::string> find_program(const std::string& name) {
    // Walks PATH folder by folder and returns the first candidate the process may execute; an
    // unset PATH finds nothing.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::string picture_path(std::size_t index) {
    return "/pic-" + std::to_string(index) + ".png";
}

// curl's transfers into `folder`, then one sync of its file system.
ChildCost reference_cost(const std::string& curl, const std::string& sync,
                         const stub::FakeWeb& server, const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string config_path = folder + "/curl.cfg";
    std::ofstream config(config_path);
    for (std::size_t i = 0; i < kPictures; ++i) {
        // Each url line is paired with the output line after it, so picture i lands in
        // folder/pic-i.png.
        config << "url = \"" << server.url(picture_path(i)) << "\"\noutput = \"" << folder
               << "/pic-" << i << ".png\"\n";
    }
    config.close();
    const ChildCost fetched =
        run_child({curl, "--silent", "--no-progress-meter", "--fail", "--parallel",
                   "--parallel-max", "100", "--config", config_path});
    // CPU and wall time add up over both children. The peak is the larger of the two, since they
    // run one after the other.
    const ChildCost synced = run_child({sync, "--file-system", folder});
    return {fetched.cpu_seconds + synced.cpu_seconds, fetched.wall_seconds + synced.wall_seconds,
            std::max(fetched.peak_mib, synced.peak_mib)};
}

struct ServiceCost {
    double wall = 0;
    double cpu = 0;
    double peak_mib = 0;
};

ServiceCost service_cost(stub::ServiceEnv& env) {
    // CPU time is the difference of two readings around the call. The peak comes from the later
    // reading alone, so it covers the service's whole life up to then.
    const ProcessReading before = read_process(env.service->pid());
    const auto start = Clock::now();
    const long status = notebooks(env, "saveOne");
    const double wall = seconds_since(start);
    const ProcessReading after = read_process(env.service->pid());
    if (status != 200 || env.kernel.updates().size() != kPictures) {
        throw std::runtime_error(fmt::format("saveOne answered {} and rewrote {} of {} paragraphs",
                                             status, env.kernel.updates().size(), kPictures));
    }
    return {wall, after.cpu_seconds - before.cpu_seconds, after.peak_mib};
}

}  // namespace

void web_download_figure(Outcome& outcome) {
    const auto curl = find_program("curl");
    const auto sync = find_program("sync");
    // A missing tool is recorded as a failed target with no figures, instead of an exception.
    if (!curl || !sync) {
        outcome.targets.push_back({"web download: the curl or sync program was not found", false});
        return;
    }
    std::size_t total = 0;
    std::size_t largest = 0;
    stub::FakeWeb server;
    std::vector<std::string> links;
    for (std::size_t i = 0; i < kPictures; ++i) {
        std::string picture(picture_size(i), '\0');
        fill_picture(picture.data(), picture.size(), i);
        total += picture.size();
        largest = std::max(largest, picture.size());
        server.put(picture_path(i), {.body = std::move(picture)});
        links.push_back(server.url(picture_path(i)));
    }

    stub::ServiceEnv env;
    index_kernel(env.kernel);
    std::filesystem::create_directories(env.workspace / "assets");
    add_paragraphs(env.kernel, links);
    env.configure(kBenchToken);

    // curl runs first, against the same server and pictures, into a folder under the environment's
    // home, before the service is asked.
    const ChildCost reference = reference_cost(*curl, *sync, server, env.home / "curl");
    const ServiceCost service = service_cost(env);
    // The memory bound is the picture budget plus the largest picture, converted from bytes to
    // MiB. curl's own peak is measured but not used as a reference.
    const double bound_mib = static_cast<double>(kDefaultPictureBudget + largest) / kMiB;

    const std::string label = fmt::format("saveOne {} web pictures ({:.0f} MiB, 20 KiB to 2 MiB)",
                                          kPictures, static_cast<double>(total) / kMiB);
    outcome.figures.push_back({label + ", wall s (reference: curl, 100 parallel, then one syncfs)",
                               service.wall, reference.wall_seconds});
    outcome.figures.push_back(
        {label + ", CPU s (reference: curl's and sync's)", service.cpu, reference.cpu_seconds});
    outcome.figures.push_back({label + ", peak resident MiB (reference: 64 MiB + the largest "
                                       "picture)",
                               service.peak_mib, bound_mib});
    // The three targets allow 1.5 times curl's wall time, 3 times the CPU time of curl and sync,
    // and the budget bound for the peak. For example, a 2.00 s reference allows a 3.00 s save.
    outcome.targets.push_back({fmt::format("{}: wall {:.2f} s <= 1.5 x {:.2f} s", label,
                                           service.wall, reference.wall_seconds),
                               service.wall <= 1.5 * reference.wall_seconds});
    outcome.targets.push_back(
        {fmt::format("{}: CPU {:.2f} s <= 3 x {:.2f} s", label, service.cpu, reference.cpu_seconds),
         service.cpu <= 3 * reference.cpu_seconds});
    outcome.targets.push_back({fmt::format("{}: peak resident {:.1f} MiB <= {:.1f} MiB", label,
                                           service.peak_mib, bound_mib),
                               service.peak_mib <= bound_mib});
}
