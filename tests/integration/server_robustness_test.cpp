// The real service's HTTP surface under misuse: replies to HEAD, idle clients by the thousand, no
// descriptors left, and the temporary files an interrupted run left behind.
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

#include "support/fake_kernel_ial.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/sanitizer.h"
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

// POST / answered, and how long the answer took.
std::pair<long, std::chrono::steady_clock::duration> timed_greeting(const ServiceEnv& env) {
    const auto start = std::chrono::steady_clock::now();
    HttpExchange request;
    request.method = "POST";
    request.url = env.service->url("/");
    request.connect_timeout = 5s;
    request.low_speed_time = 5s;
    const long status = http_blocking(request).status;
    return {status, std::chrono::steady_clock::now() - start};
}

TEST(ServerRobustness, IdleClientsByTheThousandLockNoOneOut) {
    constexpr int kClients = 1000;
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = std::max<rlim_t>(own.rlim_cur, std::min<rlim_t>(own.rlim_max, 4096));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < kClients + 200) {
        GTEST_SKIP() << "this test may hold only " << own.rlim_cur << " descriptors";
    }
    stub::FakeWeb web;
    web.put("/cat.png", {stub::png("cat")});
    ServiceEnv env{stub::ServiceOptions{.open_files_limit = 512}};
    ASSERT_EQ(env.configure("tk").json["data"]["result"], true);
    std::filesystem::create_directories(env.workspace / "assets");
    const std::string doc = stub::block_id("doc");
    const std::string paragraph = stub::block_id("cat");
    env.kernel.add_document(doc, "旅行");
    env.kernel.add_paragraph(paragraph, doc, "![](" + web.url("/cat.png") + ")");

    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(connect_to(env.service->port()));
        ASSERT_GE(clients.back(), 0) << i;
    }
    std::this_thread::sleep_for(300ms);  // the clients now sit idle

    const auto [status, took] = timed_greeting(env);
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, 1s);
    // A transfer still reaches the kernel and the web server, and writes its picture.
    const auto reply = env.post("/siyuan/notebooks",
                                {{"token", "tk"}, {"method", "saveOne"}, {"notebook_id", doc}});
    ASSERT_EQ(reply.status, 200) << reply.text;
    EXPECT_EQ(env.kernel.markdown(paragraph), "![](assets/旅行_cat.png)");
    EXPECT_EQ(stub::read_text(env.workspace / "assets/旅行_cat.png"), stub::png("cat"));
    for (const int fd : clients) {
        ::close(fd);
    }
}

TEST(ServerRobustness, NoDescriptorsLeftClosesTheLongestIdleConnectionWithoutSpinning) {
#ifdef BRIMWELL_ADDRESS_SANITIZER
    // The sanitizers test whether memory is readable through a pipe: without descriptors their
    // own type checks fail and report the service's error categories as invalid objects.
    GTEST_SKIP() << "the sanitizers' own checks need descriptors";
#endif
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
    // With the idle clients still connected, a new one gets its answer.
    const auto [status, took] = timed_greeting(env);
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, 1s);
    for (const int fd : clients) {
        ::close(fd);
    }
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
