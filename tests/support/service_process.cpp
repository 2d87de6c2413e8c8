/*
 * Runs the service binary as a forked child on a chosen or free loopback port. HOME, the port and
 * peer addresses reach it through BRIMWELL_ variables, and its output goes to a per-port file
 * under HOME. The tests then talk to it over blocking HTTP. The constructor polls until the port
 * accepts connections, unless told not to. running, wait_exit and the signal helpers reap the
 * child at most once and cache its decoded exit status in status_. run_program separately runs any
 * command to completion and captures its status, stdout and stderr.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace stub {

int free_port() {
    // Binding port 0 lets the system pick an unused port. The acceptor closes on return, leaving
    // the number free for the child to bind.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

namespace {

std::vector<std::string> child_environment(const ServiceOptions& o, int port) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Drops the inherited HOME and every BRIMWELL_ variable, so only the values set below and
        // in o.env reach the child. The o.env entries come last.
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("BRIMWELL_", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + o.home);
    env.push_back("BRIMWELL_PORT=" + std::to_string(port));
    if (!o.siyuan_url.empty())
        env.push_back("BRIMWELL_SIYUAN_URL=" + o.siyuan_url);
    if (!o.cloud123_url.empty())
        env.push_back("BRIMWELL_CLOUD123_URL=" + o.cloud123_url);
    if (!o.picgo_url.empty())
        env.push_back("BRIMWELL_PICGO_URL=" + o.picgo_url);
    env.insert(env.end(), o.env.begin(), o.env.end());
    return env;
}

int decode_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ServiceProcess::ServiceProcess(ServiceOptions options) : options_(std::move(options)) {
    // A port of 0 in the options means pick a free one. The port also names the stderr file, so
    // services that share a HOME keep separate files.
    port_ = options_.port != 0 ? options_.port : free_port();
    stderr_path_ = options_.home + "/service-stderr-" + std::to_string(port_) + ".txt";
    const auto env = child_environment(options_, port_);
    // envp points into env. After fork the child has its own copy of both, which stays valid until
    // execve.
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // In the child, both output streams go to the stderr file and the limits are applied before
    // the image is replaced. Exit code 126 marks a failed chdir and 127 a failed execve.
    if (pid_ == 0) {
        const int fd = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::dup2(fd, 1);
        }
        if (!options_.cwd.empty() && ::chdir(options_.cwd.c_str()) != 0)
            ::_exit(126);
        if (options_.file_size_limit > 0) {
            // Writes past the limit fail with EFBIG, as on a full disk; the signal that would
            // come with them stays ignored across execve.
            const rlimit limit{static_cast<rlim_t>(options_.file_size_limit),
                               static_cast<rlim_t>(options_.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        // Sets the soft and hard limits to the same value, so the service cannot raise its cap on
        // open descriptors.
        if (options_.open_files_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(options_.open_files_limit),
                               static_cast<rlim_t>(options_.open_files_limit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        char* argv[] = {const_cast<char*>(BRIMWELL_BINARY), nullptr};
        ::execve(BRIMWELL_BINARY, argv, envp.data());
        ::_exit(127);
    }
    if (!options_.wait_until_listening)
        return;
    // Polls every 20 ms for up to 30 seconds. A child that exits first throws with its console
    // output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (is_port_in_use(port_, "127.0.0.1"))
            return;
        if (!running())
            throw std::runtime_error("service ended early:\n" + stderr_text());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("service did not start listening:\n" + stderr_text());
}

ServiceProcess::~ServiceProcess() {
    // running() reaps an exited child, so only a live child is killed and then waited for.
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string ServiceProcess::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

HttpResult ServiceProcess::post(const std::string& path, const std::string& body,
                                const std::string& content_type) const {
    HttpExchange request;
    request.method = "POST";
    request.url = url(path);
    request.body = body;
    // Longer than the service's longest wait on a peer (a minute of completion polls).
    request.low_speed_time = std::chrono::seconds(180);
    if (!content_type.empty())
        request.headers.emplace_back("Content-Type", content_type);
    return http_blocking(request);
}

HttpResult ServiceProcess::get(const std::string& path) const {
    HttpExchange request;
    request.url = url(path);
    return http_blocking(request);
}

bool ServiceProcess::running() {
    // status_ stays negative until the child is reaped. Afterwards the process counts as ended
    // without another waitpid.
    if (status_ >= 0)
        return false;
    int status = 0;
    const int r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = decode_status(status);
        return false;
    }
    // waitpid returns 0 while the child still runs. An error returns false and leaves status_
    // unset.
    return r == 0;
}

int ServiceProcess::wait_exit() {
    // Blocks until the child exits, unless an earlier call has already recorded its status.
    if (status_ < 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = decode_status(status);
    }
    return status_;
}

int ServiceProcess::interrupt_and_wait() {
    // Sends SIGINT only to a child that still runs, so a service that has already exited just
    // reports its status.
    if (running())
        ::kill(pid_, SIGINT);
    return wait_exit();
}

int ServiceProcess::signal_and_wait(int signal) {
    if (running())
        ::kill(pid_, signal);
    return wait_exit();
}

std::string ServiceProcess::stderr_text() const {
    return file_exists(stderr_path_) ? read_text(stderr_path_) : std::string();
}

namespace {

std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', as in "PATH=", so a setting replaces only the variable of
        // exactly that name. "PATH=/bin" in settings drops the inherited PATH but keeps "PATHX=".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(settings.begin(), settings.end(),
                                          [&](const auto& s) { return s.rfind(name, 0) == 0; });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// The returned pointers stay valid only while texts is neither resized nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
    TempDir output;
    const std::string out_path = output / "out";
    const std::string err_path = output / "err";
    // The copies are owned and non-const, so the pointer arrays can hold the char* that execvpe
    // takes.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = environment_with(env);
    const std::vector<char*> arg_ptrs = pointers(args);
    const std::vector<char*> env_ptrs = pointers(environment);
    const int pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child writes stdout and stderr to files in output, which the parent reads after the
        // child ends. 126 means a file could not be opened, and 127 means execvpe, which searches
        // PATH for argv[0], failed.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execvpe(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramResult result;
    result.status = decode_status(status);
    // A file that is missing yields empty text.
    result.out = file_exists(out_path) ? read_text(out_path) : std::string();
    result.err = file_exists(err_path) ? read_text(err_path) : std::string();
    return result;
}

}  // namespace stub
