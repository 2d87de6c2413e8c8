#pragma once
// The real service binary as a child process, with its settings pointed at stand-ins.
#include <string>
#include <vector>

#include "tools/net.h"

namespace stub {

struct ServiceOptions {
    std::string home;          // HOME of the child; its logs go below it
    std::string siyuan_url;    // BRIMWELL_SIYUAN_URL, unset when empty
    std::string cloud123_url;  // BRIMWELL_CLOUD123_URL, unset when empty
    std::string picgo_url;     // BRIMWELL_PICGO_URL, unset when empty
    std::string cwd;           // working folder of the child; the test's own when empty
    int port = 0;              // 0: a free ephemeral port
    bool wait_until_listening = true;
    // Bytes a file of the child may reach (writes past it fail); 0: no limit.
    long long file_size_limit = 0;
    // Descriptors the child may hold open at once; 0: the test's own limit.
    long open_files_limit = 0;
    std::vector<std::string> env = {};  // further "NAME=value" settings of the child
};

// A port on 127.0.0.1 that nothing listens on right now.
int free_port();

class ServiceProcess {
  public:
    explicit ServiceProcess(ServiceOptions options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    std::string url(const std::string& path) const;

    HttpResult post(const std::string& path, const std::string& body,
                    const std::string& content_type = "application/json") const;
    HttpResult get(const std::string& path) const;

    // Sends SIGINT and waits; the exit status (or 128 + signal).
    int interrupt_and_wait();
    // Sends `signal` and waits; the exit status (or 128 + signal).
    int signal_and_wait(int signal);
    // Waits for the process to end by itself; the exit status (or 128 + signal).
    int wait_exit();
    bool running();

    std::string stderr_text() const;
    std::string log_dir() const { return options_.home + "/.config/siyuan/log"; }

  private:
    ServiceOptions options_;
    int port_ = 0;
    int pid_ = -1;
    int status_ = -1;
    std::string stderr_path_;
};

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program to its end (found on PATH unless `argv[0]` holds a "/"), with the test's
// environment plus `env` ("NAME=value", replacing a variable of that name).
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});

}  // namespace stub
