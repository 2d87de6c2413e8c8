/*
 * Implements the process readings and the greeting probe. run_child forks and execs a program,
 * then takes its CPU time and peak resident set from wait4. read_process takes the same two
 * readings of a live process from /proc. GreetingProbe's constructor starts a thread that posts
 * greetings, and stop() must join that thread before the longest wait or answered() are read.
 */
#include "measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

namespace {

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

ChildCost run_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv needs this trailing null; the other pointers borrow the strings in `argv`.
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The figures are the only output: the child's own goes nowhere.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildCost cost;
    cost.wall_seconds = seconds_since(start);
    // A nonzero status includes 127 from a child whose exec failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(argv[0] + " failed");
    }
    cost.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    // ru_maxrss is in KiB on Linux, hence the × 1024 before dividing by kMiB.
    cost.peak_mib = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
    return cost;
}

ProcessReading read_process(int pid) {
    ProcessReading reading;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The text after ") " begins at field 3, so counting from 3 lands on fields 14 and 15, the
    // user and system time in clock ticks.
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {  // utime, stime
            ticks += std::stod(field);
        }
    }
    reading.cpu_seconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // VmHWM is the high-water mark in kB. For example, "VmHWM:   65536 kB" gives 64 MiB:
            // stod skips the blanks and stops at " kB".
            reading.peak_mib = std::stod(line.substr(6)) * 1024.0 / kMiB;
        }
    }
    return reading;
}

GreetingProbe::GreetingProbe(const stub::ServiceProcess& service) : service_(service) {
    thread_ = std::thread([this] {
        auto next = Clock::now();
        while (!stopping_) {
            const auto sent = Clock::now();
            const HttpResult reply = service_.post("/", "{}");
            const double waited = seconds_since(sent) * 1000.0;
            // Failed greetings count neither toward the wait nor toward the tally.
            if (reply.status == 200) {
                ++answered_;
                longest_ms_ = std::max(longest_ms_, waited);
            }
            // Every 10 ms from the last send; one that waited longer is followed at once.
            next = std::max(next + std::chrono::milliseconds(10), Clock::now());
            std::this_thread::sleep_until(next);
        }
    });
}

GreetingProbe::~GreetingProbe() {
    stop();
}

double GreetingProbe::stop() {
    // The destructor calls stop again. By then the thread is no longer joinable, and the same
    // longest wait is returned.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    return longest_ms_;
}

double idle_greeting_wait(const stub::ServiceProcess& service, std::chrono::milliseconds duration) {
    GreetingProbe probe(service);
    std::this_thread::sleep_for(duration);
    return probe.stop();
}
