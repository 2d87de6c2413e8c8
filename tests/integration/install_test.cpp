/*
 * Checks what the build installs, both through cmake --install into a DESTDIR and through the
 * Debian package that cpack builds and dpkg-deb unpacks. In both trees the binary must be
 * executable and print exactly its version line, and the systemd user unit, parsed by unit_entries
 * into section-qualified keys, must hold each expected key once and no Environment setting. The
 * install test also requires that no other file is installed; the package test also checks the
 * package file name and its Depends field.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/service_process.h"
#include "support/temp_dir.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = BRIMWELL_BUILD_DIR;

// Exact --version output, trailing newline included.
std::string version_line() {
    return std::string("brimwell-server ") + service_version() + "\n";
}

// "Section.Key" -> values, in the order written.
std::multimap<std::string, std::string> unit_entries(const std::string& text) {
    std::multimap<std::string, std::string> entries;
    std::istringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        // Splits at the first '=', so ExecStart=/usr/bin/x --a=b gives key Service.ExecStart and
        // value /usr/bin/x --a=b; the multimap keeps repeated keys so count can catch duplicates.
        entries.emplace(section + "." + line.substr(0, eq), line.substr(eq + 1));
    }
    return entries;
}

// The user unit runs the installed binary, restarts it only after a failure, stops it with
// SIGTERM and sets no environment of its own.
void expect_user_unit(const std::string& path, const std::string& binary) {
    ASSERT_TRUE(stub::file_exists(path)) << path;
    const auto entries = unit_entries(stub::read_text(path));
    const std::map<std::string, std::string> expected = {
        {"Service.Type", "exec"},
        {"Service.ExecStart", binary},
        {"Service.Restart", "on-failure"},
        {"Service.KillSignal", "SIGTERM"},
        {"Install.WantedBy", "default.target"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(entries.count(key), 1u) << key;
        EXPECT_EQ(entries.find(key)->second, value) << key;
    }
    // Any key containing Environment, such as Service.EnvironmentFile, fails.
    for (const auto& [key, value] : entries) {
        EXPECT_EQ(key.find("Environment"), std::string::npos) << key << "=" << value;
    }
}

void expect_runs(const std::string& binary) {
    // Checks the execute bit first so a missing mode is reported apart from a failed run.
    ASSERT_EQ(::access(binary.c_str(), X_OK), 0) << binary;
    const auto r = stub::run_program({binary, "--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, version_line());
}

TEST(Install, BinaryAndUserUnitBelowThePrefixInsideDestdir) {
    stub::TempDir dest;
    // DESTDIR only prefixes where files are written, so the unit's ExecStart must still name
    // /opt/bw/bin without the temporary directory.
    const auto r = stub::run_program({BRIMWELL_CMAKE, "--install", kBuild, "--prefix", "/opt/bw"},
                                     {"DESTDIR=" + dest.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_runs(dest / "opt/bw/bin/brimwell-server");
    expect_user_unit(dest / "opt/bw/lib/systemd/user/brimwell-server.service",
                     "/opt/bw/bin/brimwell-server");
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dest.path())) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), dest.path()).string());
        }
    }
    // Sorted so the comparison ignores directory iteration order; exactly these two files may
    // exist.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"opt/bw/bin/brimwell-server",
                                               "opt/bw/lib/systemd/user/brimwell-server.service"}));
}

// First .deb in directory order, or an empty string that the caller asserts against.
std::string find_deb(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".deb") {
            return entry.path().string();
        }
    }
    return {};
}

TEST(Package, DebianPackageRunsAndDependsOnTheLinkedLibraries) {
    stub::TempDir out;
    const auto built = stub::run_program(
        {BRIMWELL_CPACK, "-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const std::string deb = find_deb(out.path());
    ASSERT_FALSE(deb.empty()) << built.out;
    EXPECT_EQ(fs::path(deb).filename().string(),
              std::string("brimwell-server_") + service_version() + "_amd64.deb");

    stub::TempDir root;
    const auto unpacked = stub::run_program({"dpkg-deb", "-x", deb, root.path()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    expect_runs(root / "usr/bin/brimwell-server");
    expect_user_unit(root / "usr/lib/systemd/user/brimwell-server.service",
                     "/usr/bin/brimwell-server");

    // The packages of libraries the binary links, as dpkg-shlibdeps found them.
    const std::string depends = stub::run_program({"dpkg-deb", "-f", deb, "Depends"}).out;
    // Substring search, so names such as libicu or libfmt also match package names that carry a
    // version suffix.
    for (const char* package : {"libc6", "libstdc++6", "libcurl4", "libssl3", "libicu", "libfmt",
                                "libspdlog", "libpcre2-8"}) {
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    }
}

}  // namespace
