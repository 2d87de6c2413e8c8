/*
 * Starts the service as its own process through ServiceEnv or ServiceProcess and checks its
 * lifecycle from outside, by exit status, stderr text and HTTP replies. It covers routing to the
 * greeting, not-found and wrong-method replies, stopping through the exit route and through an
 * interrupt, ending when the port is taken or cannot be bound, refusing an oversized body, and
 * building the log path from a home with a trailing slash. Each test creates its own process and
 * temporary home, so no test depends on another's state.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"
#include "support/service_env.h"
#include "support/stub_server.h"

namespace {

using stub::ServiceEnv;

TEST(ServiceLifecycle, GreetingNotFoundAndWrongMethod) {
    ServiceEnv env;
    // One row per request: GET rows go through get, all others through post with the given body,
    // and both status and exact body text are compared.
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        long status;
        const char* reply;
    } cases[] = {
        {"POST", "/", "", 200, R"({"data":{"message":"Hello World","result":true}})"},
        {"POST", "/", "not json at all", 200,
         R"({"data":{"message":"Hello World","result":true}})"},
        {"GET", "/", "", 405, R"({"detail":"Method Not Allowed"})"},
        {"POST", "/exit", "", 405, R"({"detail":"Method Not Allowed"})"},
        {"GET", "/siyuan/notebooks", "", 405, R"({"detail":"Method Not Allowed"})"},
        {"GET", "/nowhere", "", 404, R"({"detail":"Not Found"})"},
        {"POST", "/siyuan", "{}", 404, R"({"detail":"Not Found"})"},
    };
    for (const auto& c : cases) {
        const HttpResult r = std::string(c.method) == "GET" ? env.service->get(c.path)
                                                            : env.service->post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(r.body, c.reply) << c.method << " " << c.path;
    }
}

TEST(ServiceLifecycle, ExitRouteStopsTheServiceCleanly) {
    ServiceEnv env;
    const auto reply = env.get("/exit");
    EXPECT_EQ(reply.text, R"({"data":{"message":"Goodbye"}})");
    // Exit status 0 means the route shut the service down normally, and the exit line still goes
    // to stderr at ERROR level.
    EXPECT_EQ(env.service->wait_exit(), 0);
    EXPECT_NE(
        env.service->stderr_text().find("ERROR:root:plugin-brimwell-background-server-exit\n"),
        std::string::npos);
}

TEST(ServiceLifecycle, InterruptWhileAConnectionIsOpenStopsCleanly) {
    ServiceEnv env;
    ASSERT_EQ(env.post("/", Json::object()).status, 200);  // leaves a kept-alive connection idle
    // The idle kept-alive connection must not hold shutdown back.
    EXPECT_EQ(env.service->interrupt_and_wait(), 0);
    EXPECT_NE(env.service->stderr_text().find("ERROR:root:plugin-brimwell-background-server-exit"),
              std::string::npos);
}

TEST(ServiceLifecycle, PortOccupiedEndsAtOnceWithAllLogFiles) {
    // The occupant holds the port for the whole test and answers every request with a default
    // Response.
    stub::StubServer occupant([](const stub::Request&) { return stub::Response{}; });
    stub::TempDir home;
    stub::ServiceProcess service(
        {.home = home.path(), .port = occupant.port(), .wait_until_listening = false});
    EXPECT_EQ(service.wait_exit(), 0);
    // The run ends with status 0, and stderr holds exactly this one line.
    EXPECT_EQ(service.stderr_text(), "ERROR:root:port occupied\n");
    // Every logger's file exists even though the run stopped before serving.
    for (const auto& name : service_logger_names()) {
        EXPECT_TRUE(stub::file_exists(service.log_dir() + "/" + name + ".log")) << name;
    }
    // The fixed count makes any change to the logger list show up here.
    EXPECT_EQ(service_logger_names().size(), 15u);
}

TEST(ServiceLifecycle, BindFailureAfterTheProbeEndsWithAnError) {
    // Bound but not listening: the probe finds nothing, the bind fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    // Port 0 lets the system pick a free port, which getsockname then reads back; without listen,
    // a connection probe finds no one there, but binding that port fails.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    stub::TempDir home;
    stub::ServiceProcess service(
        {.home = home.path(), .port = ntohs(addr.sin_port), .wait_until_listening = false});
    // A non-zero status without the occupied message separates this path from the probe path.
    EXPECT_NE(service.wait_exit(), 0);
    EXPECT_EQ(service.stderr_text().find("port occupied"), std::string::npos);
    ::close(fd);
}

TEST(ServiceLifecycle, OversizedBodyIsRefusedAndServingGoesOn) {
    ServiceEnv env;
    const HttpResult big = env.service->post("/config", std::string(2 * 1024 * 1024, 'x'));
    // The service may close the connection before reading the whole 2 MiB, so a failed transfer
    // counts as a refusal too.
    EXPECT_TRUE(big.status == 413 || big.failed()) << big.status;
    EXPECT_EQ(env.post("/", Json::object()).status, 200);
}

TEST(ServiceLifecycle, HomeWithTrailingSlashGivesASingleSlash) {
    stub::TempDir home;
    stub::ServiceProcess service({.home = home.path() + "/"});
    const auto reply = stub::json_of(service.get("/config"));
    // The slash at the end of the home path must not be doubled when the log path is joined.
    EXPECT_EQ(reply.json["data"]["log_path"], home.path() + "/.config/siyuan/log");
}

}  // namespace
