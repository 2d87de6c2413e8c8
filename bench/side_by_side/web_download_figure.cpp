// "saveOne" of a document with 1,000 web pictures from a loopback web server, against curl
// fetching the same pictures into files with 100 parallel transfers.
#include <fmt/format.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "measure.h"
#include "scenarios.h"
#include "support/fake_web.h"
#include "workspace.h"

namespace {

constexpr std::size_t kPictures = 1000;

// The curl program on the PATH.
std::optional<std::string> find_curl() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "curl";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::string picture_path(std::size_t index) {
    return "/pic-" + std::to_string(index) + ".png";
}

double curl_seconds(const std::string& curl, const stub::FakeWeb& server,
                    const std::string& folder) {
    const std::string config_path = folder + "/curl.cfg";
    std::ofstream config(config_path);
    for (std::size_t i = 0; i < kPictures; ++i) {
        config << "url = \"" << server.url(picture_path(i)) << "\"\noutput = \"" << folder
               << "/pic-" << i << ".png\"\n";
    }
    config.close();
    const ChildCost cost =
        run_child({curl, "--silent", "--no-progress-meter", "--fail", "--parallel",
                   "--parallel-max", "100", "--config", config_path});
    return cost.wall_seconds;
}

}  // namespace

void web_download_figure(Outcome& outcome) {
    const auto curl = find_curl();
    if (!curl) {
        outcome.targets.push_back({"web download: the curl program was not found", false});
        return;
    }
    // Sizes of 100 to 332 KiB, about 216 MiB in all, each picture its own bytes.
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (std::size_t i = 0; i < kPictures; ++i) {
        sizes.push_back((100 + (i * 7919) % 233) * 1024);
        total += sizes.back();
    }
    stub::FakeWeb server;
    for (std::size_t i = 0; i < kPictures; ++i) {
        std::string picture(sizes[i], '\0');
        fill_picture(picture.data(), sizes[i], i);
        server.put(picture_path(i), {.body = std::move(picture)});
    }

    stub::ServiceEnv env;
    index_kernel(env.kernel);
    std::filesystem::create_directories(env.workspace / "assets");
    std::vector<std::string> links;
    for (std::size_t i = 0; i < kPictures; ++i) {
        links.push_back(server.url(picture_path(i)));
    }
    add_paragraphs(env.kernel, links);
    env.configure(kBenchToken);

    const double reference = curl_seconds(*curl, server, env.home.path());
    const auto start = Clock::now();
    const long status = notebooks(env, "saveOne");
    const double wall = seconds_since(start);
    if (status != 200 || env.kernel.updates().size() != kPictures) {
        throw std::runtime_error("saveOne did not store every picture");
    }
    const std::string label =
        fmt::format("saveOne {} web pictures ({:.0f} MiB), wall s (reference: curl, 100 parallel)",
                    kPictures, static_cast<double>(total) / kMiB);
    outcome.figures.push_back({label, wall, reference});
    outcome.targets.push_back({fmt::format("saveOne {} web pictures: {:.2f} s <= 3 x curl {:.2f} s",
                                           kPictures, wall, reference),
                               wall <= 3 * reference});
}
