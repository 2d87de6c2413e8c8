/*
 * Starts the pinned uploader's server as a node child process. The child gets a private HOME
 * holding its configuration and a symlinked storage plugin, and a StubServer serves the stored
 * pictures so uploaded links can be fetched. The constructor writes that home, picks a free port
 * and spawns node with HOME replaced and its output in console.txt. It then polls until the port
 * accepts connections or the child ends; the destructor kills and reaps the child.
 * real_picgo_unavailable checks the installed node version beforehand so tests can skip.
 */
#include "support/real_picgo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/service_process.h"
#include "tools/json.h"
#include "tools/net.h"

extern char** environ;

namespace stub {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPeer = BRIMWELL_PICGO_PEER;  // tests/picgo
constexpr const char* kPlugin = "picgo-plugin-brimwell-folder";
constexpr const char* kUploader = "brimwell-folder";
constexpr const char* kPictureRoute = "/pictures/";
// PicGo 3.1.0 states this as the oldest Node.js it runs on.
constexpr std::array<int, 3> kOldestNode = {20, 19, 0};

std::string picgo_script() {
    return std::string(kPeer) + "/node_modules/picgo/bin/picgo";
}

std::optional<std::array<int, 3>> node_version() {
    // stderr goes to /dev/null, so a missing node leaves stdout empty. fgets then reads nothing
    // and the function returns nullopt.
    FILE* pipe = ::popen("node --version 2>/dev/null", "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::array<char, 64> text{};
    const bool read = std::fgets(text.data(), text.size(), pipe) != nullptr;
    ::pclose(pipe);
    std::array<int, 3> version{};
    // Only a line shaped like "v20.19.0" fills all three numbers; any other output counts as no
    // usable node.
    if (!read ||
        std::sscanf(text.data(), "v%d.%d.%d", &version[0], &version[1], &version[2]) != 3) {
        return std::nullopt;
    }
    return version;
}

// PicGo's own layout below HOME: configuration, and the plugin installed beside it the way
// PicGo installs plugins (a dependency of its plugin folder, present in node_modules).
void write_picgo_home(const std::string& home, const std::string& folder,
                      const std::string& link_prefix, std::chrono::milliseconds delay) {
    const std::string base = home + "/.picgo";
    fs::create_directories(base + "/node_modules");
    // The plugin folder is linked into node_modules rather than copied, so the plugin code in
    // kPeer is what runs.
    fs::create_directory_symlink(std::string(kPeer) + "/" + kPlugin,
                                 base + "/node_modules/" + kPlugin);
    const Json package = {
        {"name", "picgo-plugins"},
        {"description", "picgo-plugins"},
        {"license", "MIT"},
        {"dependencies", {{kPlugin, std::string("file:") + kPeer + "/" + kPlugin}}}};
    write_text(base + "/package.json", package.dump(2));
    // Makes the plugin's uploader the current one and gives it the picture folder, the link prefix
    // and the per-upload delay in milliseconds. picgoPlugins enables the plugin.
    const Json config = {
        {"picBed",
         {{"uploader", kUploader},
          {"current", kUploader},
          {kUploader, {{"folder", folder}, {"url", link_prefix}, {"delay", delay.count()}}}}},
        {"picgoPlugins", {{kPlugin, true}}}};
    write_text(base + "/config.json", config.dump(2));
}

}  // namespace

std::optional<std::string> real_picgo_unavailable() {
    const auto version = node_version();
    if (!version) {
        return "Node.js is not installed (PicGo needs node 20.19 or newer)";
    }
    // std::array compares element by element, so 20.18.5 is too old while 20.19.0 and 21.0.0 pass.
    if (*version < kOldestNode) {
        return "Node.js v" + std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) +
               " is older than 20.19, the oldest PicGo 3.1.0 runs on";
    }
    return std::nullopt;
}

RealPicGo::RealPicGo(RealPicGoOptions options)
    : pictures_([this](const Request& request) { return serve(request); }) {
    if (!fs::exists(picgo_script())) {
        throw std::runtime_error(std::string("the pinned PicGo is not installed in ") + kPeer +
                                 " (ctest installs it; or run: npm ci --prefix " + kPeer + ")");
    }
    write_picgo_home(home_.path(), folder(), pictures_.base_url() + kPictureRoute, options.delay);
    port_ = free_port();
    std::vector<std::string> args = {
        "node", picgo_script(), "server", "--port", std::to_string(port_), "--host", "127.0.0.1"};
    // With an empty secret, no --secret flag is passed.
    if (!options.secret.empty()) {
        args.insert(args.end(), {"--secret", options.secret});
    }
    std::vector<std::string> env;
    // Copies the environment without its HOME entry, so the one HOME appended next points the
    // uploader at the private folder.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("HOME=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("HOME=" + home_.path());
    std::vector<char*> argv;
    std::vector<char*> envp;
    // argv and envp point into args and env, which stay alive until posix_spawnp returns. Both
    // lists end with nullptr, as exec requires.
    for (auto& a : args)
        argv.push_back(a.data());
    for (auto& e : env)
        envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // Output into the console file, working folder its home, node found on PATH.
    const std::string log = home_ / "console.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the console file as the child's stdout and duplicates it onto stderr, so console()
    // shows both streams.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, home_.path().c_str());
    // posix_spawnp searches PATH for node. A nonzero result means no child exists, so pid_ returns
    // to -1 and the destructor kills nothing.
    const int failed = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("node could not be started");
    }
    // Waits up to 60 seconds in 50 ms steps. Either an exited child or a missed deadline throws
    // with the console text attached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!is_port_in_use(port_, "127.0.0.1")) {
        int status = 0;
        // With WNOHANG, waitpid returns pid_ only for a child that has already exited. That child
        // is now reaped, so pid_ is cleared.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("picgo server ended early:\n" + console());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("picgo server did not start listening:\n" + console());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

RealPicGo::~RealPicGo() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string RealPicGo::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/upload";
}

std::string RealPicGo::link_prefix() const {
    return pictures_.base_url() + kPictureRoute;
}

std::string RealPicGo::folder() const {
    return home_ / "pictures";
}

std::vector<std::string> RealPicGo::stored() const {
    std::vector<std::string> names;
    // Before the first upload the folder may not exist yet, which gives an empty list.
    if (fs::exists(folder())) {
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RealPicGo::stored_bytes(const std::string& name) const {
    return read_text(folder() + "/" + name);
}

std::string RealPicGo::console() const {
    const std::string log = home_ / "console.txt";
    return file_exists(log) ? read_text(log) : std::string();
}

Response RealPicGo::serve(const Request& request) const {
    Response response;
    // Strips the route prefix. std::min keeps substr in range for shorter paths, so "/x" gives an
    // empty name.
    const std::string name =
        request.path.substr(std::min(request.path.size(), std::string(kPictureRoute).size()));
    const std::string path = folder() + "/" + name;
    // Answers 404 for paths outside kPictureRoute, for names containing a slash and for missing
    // files. Otherwise the body is the file's bytes, with the Response's default status.
    if (request.path.rfind(kPictureRoute, 0) != 0 || name.find('/') != std::string::npos ||
        !file_exists(path)) {
        response.status = 404;
        response.body = "not found";
        return response;
    }
    response.body = read_text(path);
    return response;
}

}  // namespace stub
