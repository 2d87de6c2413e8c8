// Side-by-side figures of the service against the floors a user would compare it with. Prints
// every figure as "name: service X, reference Y, ratio Z", then whether each target held.
#include <filesystem>
#include <iostream>
#include <string>

#include "common/private_home.h"
#include "measure.h"
#include "scenarios.h"

namespace {

struct Scenario {
    const char* name;
    void (*run)(Outcome&);
};

constexpr Scenario kScenarios[] = {
    {"rebuild", &rebuild_figures},          {"text", &text_paragraph_figure},
    {"web", &web_download_figure},          {"record", &record_save_figure},
    {"cloud123", &cloud123_upload_figures},
};

// With no names given, every scenario runs.
bool chosen(const Scenario& scenario, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == scenario.name) {
            return true;
        }
    }
    return argc <= 1;
}

}  // namespace

// Arguments: the names of the scenarios to run (rebuild, text, web, record, cloud123); none runs
// all.
int main(int argc, char** argv) {
    const std::string home = use_private_home();

    Outcome outcome;
    int status = 0;
    const auto start = Clock::now();
    for (const Scenario& scenario : kScenarios) {
        if (!chosen(scenario, argc, argv)) {
            continue;
        }
        const std::size_t shown = outcome.figures.size();
        try {
            scenario.run(outcome);
        } catch (const std::exception& e) {
            std::cout << "scenario failed: " << e.what() << std::endl;
            status = 1;
        }
        for (std::size_t i = shown; i < outcome.figures.size(); ++i) {
            print_figure(outcome.figures[i]);
        }
    }
    std::cout << "\ntargets (" << seconds_since(start) << " s in all):\n";
    for (const Target& target : outcome.targets) {
        std::cout << (target.held ? "  held:   " : "  MISSED: ") << target.text << "\n";
    }
    std::filesystem::remove_all(home);
    return status;
}
