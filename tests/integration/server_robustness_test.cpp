// The real service's HTTP surface under misuse: replies to HEAD, no descriptors left, and the
// temporary files an interrupted run left behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;
using stub::ServiceEnv;

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the service sends until it closes the connection.
std::string exchange_raw(int port, const std::string& request) {
    const int fd = connect_to(port);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Processor time the process has used, in clock ticks.
long cpu_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

TEST(ServerRobustness, AReplyToHeadCarriesNoBody) {
    ServiceEnv env;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(env.service->port()) + "\r\n";
    // Two requests on one connection: the second reply must follow the first one's headers.
    const std::string answer = exchange_raw(
        env.service->port(), "HEAD /config HTTP/1.1\r\n" + host + "\r\n" + "POST / HTTP/1.1\r\n" +
                                 host + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    const auto first_end = answer.find("\r\n\r\n");
    ASSERT_NE(first_end, std::string::npos) << answer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Length: 31\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(first_end + 4, 15), "HTTP/1.1 200 OK") << answer;
}

TEST(ServerRobustness, NoDescriptorsLeftMakesTheServiceWaitNotSpin) {
    ServiceEnv env;
    // Room for a few connections beyond what the service holds open already.
    const auto open_now = std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(env.service->pid()) + "/fd"),
        std::filesystem::directory_iterator());
    const rlimit few{static_cast<rlim_t>(open_now + 4), static_cast<rlim_t>(open_now + 4)};
    ASSERT_EQ(::prlimit(env.service->pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(connect_to(env.service->port()));
    }
    std::this_thread::sleep_for(300ms);  // the service takes what it can and runs out
    const long before = cpu_ticks(env.service->pid());
    std::this_thread::sleep_for(1500ms);
    // Spinning would use most of these 150 ticks, even on a busy machine.
    EXPECT_LT(cpu_ticks(env.service->pid()) - before, 15);
    for (const int fd : clients) {
        ::close(fd);
    }
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
}

TEST(ServerRobustness, TemporaryFilesOfEndedRunsAreRemovedOnTheFirstConfiguration) {
    ServiceEnv env;
    const std::string record = env.workspace / "plugins/plugin-brimwell/config/record/";
    const std::string ended = ".tmp.999999999.3";  // no process has that id
    const std::string running = ".tmp." + std::to_string(::getpid()) + ".1";
    const std::vector<std::string> leftovers = {
        record + "siyuan.json" + ended,
        env.workspace / ("assets/cat.png" + ended),
        env.workspace / ("storage/av/view.json" + ended),
    };
    const std::vector<std::string> kept = {
        record + "siyuan.json" + running,
        env.workspace / "assets/notes.tmp.txt",
        env.workspace / "assets/photo.tmp.1.png",
    };
    for (const auto& path : leftovers) {
        stub::write_text(path, "half");
    }
    for (const auto& path : kept) {
        stub::write_text(path, "keep");
    }
    ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    for (const auto& path : leftovers) {
        EXPECT_FALSE(stub::file_exists(path)) << path;
    }
    for (const auto& path : kept) {
        EXPECT_TRUE(stub::file_exists(path)) << path;
    }
}

}  // namespace
