/*
 * Runs the built server binary as a child process with HOME set to a temporary folder and checks
 * its command line. --help and --version answer on standard output with status 0, while an unknown
 * option or a positional argument is refused with status 2, naming it before the usage text on
 * standard error. No case may create the log folder under HOME. The --version text is tied to the
 * project VERSION in CMakeLists.txt, and --help to the setting names in the README's Settings
 * table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/service_process.h"
#include "support/temp_dir.h"
#include "version.h"

namespace {

stub::ProgramResult run_service(const std::vector<std::string>& args, const std::string& home) {
    // The binary path is argv[0]; HOME is the only environment entry passed.
    std::vector<std::string> argv = {BRIMWELL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return stub::run_program(argv, {"HOME=" + home});
}

const std::string kUsage = "Usage: brimwell-server [--help | --version]\n";

TEST(CommandLine, AnswersOrRefusesWithoutStartingTheService) {
    stub::TempDir home;
    const std::string version = std::string("brimwell-server ") + service_version() + "\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // prefix of standard output
        std::string err;  // all of standard error
    } cases[] = {
        {{"--version"}, 0, version, ""},
        {{"--help"}, 0, kUsage, ""},
        {{"--version", "--help"}, 0, kUsage, ""},
        {{"--bogus"}, 2, "", "brimwell-server: unrecognised option '--bogus'\n" + kUsage},
        {{"-h"}, 2, "", "brimwell-server: unrecognised option '-h'\n" + kUsage},
        {{"--version", "serve"}, 2, "", "brimwell-server: unexpected argument 'serve'\n" + kUsage},
    };
    for (const auto& c : cases) {
        const auto r = run_service(c.args, home.path());
        const std::string label = c.args.front() + " ... (" + std::to_string(c.args.size()) + ")";
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << label;
        // An empty expected prefix means standard output must be empty, which a prefix match alone
        // would not prove.
        EXPECT_EQ(c.out.empty(), r.out.empty()) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    // The version answer is exactly one line, not just a prefix.
    EXPECT_EQ(run_service({"--version"}, home.path()).out, version);
    EXPECT_FALSE(std::filesystem::exists(home / ".config")) << "the log directory was created";
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    const std::string cmake = stub::read_text(std::string(BRIMWELL_SOURCE_DIR) + "/CMakeLists.txt");
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(cmake, found, std::regex(R"(project\(brimwell-server VERSION (\S+))")));
    stub::TempDir home;
    EXPECT_EQ(run_service({"--version"}, home.path()).out,
              "brimwell-server " + found[1].str() + "\n");
}

// Every environment setting of the README's settings table is explained by --help.
TEST(CommandLine, HelpNamesEveryReadmeSetting) {
    const std::string readme = stub::read_text(std::string(BRIMWELL_SOURCE_DIR) + "/README.md");
    const auto start = readme.find("## Settings");
    ASSERT_NE(start, std::string::npos);
    // The section runs from "## Settings" to the next level-two heading; if none follows, find
    // returns npos and substr takes the rest of the file.
    std::istringstream section(readme.substr(start, readme.find("\n## ", start + 1) - start));
    stub::TempDir home;
    const std::string help = run_service({"--help"}, home.path()).out;
    std::vector<std::string> names;
    for (std::string line; std::getline(section, line);) {
        std::smatch cell;
        // Matches a table row whose first cell is an upper-case name in backticks.
        if (std::regex_search(line, cell, std::regex(R"(^\| `([A-Z_0-9]+)` \|)"))) {
            names.push_back(cell[1]);
            // --help must show each name indented by two spaces and followed by a space.
            EXPECT_NE(help.find("  " + cell[1].str() + " "), std::string::npos) << cell[1];
        }
    }
    // At least six names must be found, so a table the pattern no longer matches cannot pass
    // quietly.
    EXPECT_GE(names.size(), 6u);
    EXPECT_NE(help.find("--version"), std::string::npos);
}

}  // namespace
