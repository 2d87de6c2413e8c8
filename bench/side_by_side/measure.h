#pragma once
// Measuring processes: the CPU time, wall time and peak memory of a child program, the same
// readings of the running service, and the longest wait of greetings sent while it works.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/service_process.h"

constexpr double kMiB = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start);

struct ChildCost {
    double cpu_seconds = 0;  // user + system
    double wall_seconds = 0;
    double peak_mib = 0;  // largest resident set
};

// Runs the program to its end; throws when it cannot be started or fails.
ChildCost run_child(const std::vector<std::string>& argv);

// CPU time used so far and the largest resident set so far of a running process.
struct ProcessReading {
    double cpu_seconds = 0;
    double peak_mib = 0;
};
ProcessReading read_process(int pid);

// Sends POST / to the service every 10 ms from a thread of its own and keeps the longest time
// one took to be answered.
class GreetingProbe {
  public:
    explicit GreetingProbe(const stub::ServiceProcess& service);
    ~GreetingProbe();
    GreetingProbe(const GreetingProbe&) = delete;
    GreetingProbe& operator=(const GreetingProbe&) = delete;

    // Stops sending; the longest wait in milliseconds and how many greetings were answered.
    double stop();
    int answered() const { return answered_; }

  private:
    const stub::ServiceProcess& service_;
    std::atomic<bool> stopping_{false};
    double longest_ms_ = 0;
    int answered_ = 0;
    std::thread thread_;
};

// The longest greeting wait of an idle service over `duration`.
double idle_greeting_wait(const stub::ServiceProcess& service, std::chrono::milliseconds duration);
