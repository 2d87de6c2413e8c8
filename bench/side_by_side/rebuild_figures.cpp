// Rebuilds of generated workspaces: the service's CPU time, wall time and peak memory against a
// program that reads and hashes the same files whole in one thread, and the longest wait of a
// greeting sent every 10 ms during the rebuild.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "measure.h"
#include "scenarios.h"
#include "workspace.h"

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiBytes = 1024 * 1024;

// A generated workspace: its label and one file size in bytes per picture.
struct Workspace {
    std::string label;
    std::vector<std::size_t> sizes;
};

// 2,000 pictures, about 430 MiB: most of them small, every tenth of 0.5 to 2.5 MiB, one of 4.9 MiB.
Workspace many_pictures() {
    Workspace w{"rebuild 2000 pictures", {}};
    for (std::size_t i = 0; i < 2000; ++i) {
        const std::size_t spread = (i * 7919) % 1000;  // 0..999, well mixed
        // Every tenth picture gets 0.5 MiB plus up to 2 MiB, the rest 40 KiB plus up to 60 KiB.
        // For example, i = 10 gives spread 190 and 524,288 + 398,458 = 922,746 bytes.
        w.sizes.push_back(i % 10 == 0 ? kMiBytes / 2 + spread * 2 * kMiBytes / 1000
                                      : 40 * kKiB + spread * 60 * kKiB / 1000);
    }
    // Index 1 would otherwise be a small picture, so overriding it keeps the every-tenth pattern
    // and adds the single 4.9 MiB file.
    w.sizes[1] = 4900 * kKiB;
    return w;
}

// Three files of 120 to 200 MiB and 60 small ones.
Workspace three_big_files() {
    Workspace w{"rebuild 3 big files + 60 small", {120 * kMiBytes, 160 * kMiBytes, 200 * kMiBytes}};
    for (std::size_t i = 0; i < 60; ++i) {
        // The small files grow by 1 KiB each, from 100 to 159 KiB.
        w.sizes.push_back(100 * kKiB + i * kKiB);
    }
    return w;
}

// Writes the workspace and a list of its picture paths, and times the hashing floor. Then it times
// the service's reloadInfo under a greeting probe and turns both into figures and targets.
void measure(const Workspace& workspace, Outcome& outcome) {
    stub::ServiceEnv env;
    index_kernel(env.kernel);
    std::vector<std::string> links;
    const std::string list_path = env.home / "pictures.txt";
    std::ofstream list(list_path);
    for (std::size_t i = 0; i < workspace.sizes.size(); ++i) {
        const std::string link = fmt::format("assets/pic-{}.png", i);
        write_picture(env.workspace / link, workspace.sizes[i], i);
        list << (env.workspace / link) << "\n";
        links.push_back(link);
    }
    list.close();
    add_paragraphs(env.kernel, links);
    const std::vector<std::string> floor_command = {BRIMWELL_MD5_FLOOR, list_path};
    run_child(floor_command);  // warms the page cache
    const ChildCost floor = run_child(floor_command);

    env.configure(kBenchToken);
    // The idle baseline is taken before the first /proc reading, so its greetings fall outside the
    // CPU difference.
    const double idle_wait = idle_greeting_wait(*env.service, std::chrono::milliseconds(500));
    const ProcessReading before = read_process(env.service->pid());
    GreetingProbe probe(*env.service);
    const auto start = Clock::now();
    const long status = notebooks(env, "reloadInfo");
    const double wall = seconds_since(start);
    const double longest_wait = probe.stop();
    const ProcessReading after = read_process(env.service->pid());
    if (status != 200) {
        throw std::runtime_error(workspace.label + ": reloadInfo answered " +
                                 std::to_string(status));
    }

    const double largest_mib =
        static_cast<double>(*std::max_element(workspace.sizes.begin(), workspace.sizes.end())) /
        kMiB;
    const std::string& label = workspace.label;
    // CPU is the difference of two /proc readings that bracket the rebuild. Peak memory is the
    // service's high-water mark read afterwards, so it also covers everything before the rebuild.
    const double cpu = after.cpu_seconds - before.cpu_seconds;
    outcome.figures.push_back({label + ", CPU s", cpu, floor.cpu_seconds});
    outcome.figures.push_back({label + ", wall s", wall, floor.wall_seconds});
    outcome.figures.push_back({label + ", peak memory MiB", after.peak_mib, floor.peak_mib});
    outcome.figures.push_back(
        {label + ", longest greeting wait ms (reference: idle service)", longest_wait, idle_wait});
    // Memory may grow by the largest file but otherwise stays within 64 MiB. For example, the
    // three-big-file workspace allows 64 + 200 = 264 MiB.
    outcome.targets.push_back({fmt::format("{}: peak memory {:.1f} MiB <= 64 MiB + largest file "
                                           "{:.1f} MiB",
                                           label, after.peak_mib, largest_mib),
                               after.peak_mib <= 64 + largest_mib});
    outcome.targets.push_back(
        {fmt::format("{}: longest greeting wait {:.1f} ms <= 50 ms ({} greetings)", label,
                     longest_wait, probe.answered()),
         longest_wait <= 50});
    // Only the 2,000-picture workspace carries a CPU target; the big-file one has 63 files.
    if (workspace.sizes.size() >= 2000) {
        outcome.targets.push_back(
            {fmt::format("{}: CPU {:.2f} s <= 1.5 x floor {:.2f} s", label, cpu, floor.cpu_seconds),
             cpu <= 1.5 * floor.cpu_seconds});
    }
}

}  // namespace

// Both workspaces are measured in turn, each in its own service environment.
void rebuild_figures(Outcome& outcome) {
    measure(many_pictures(), outcome);
    measure(three_big_files(), outcome);
}
