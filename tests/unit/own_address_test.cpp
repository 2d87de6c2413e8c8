// Which addresses are the service's own: every spelling of a loopback or unspecified address, or
// of localhost, with the service's port.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>

#include "setting.h"
#include "tools/own_address.h"

namespace {

// is_own_url must accept every spelling that reaches this host on the configured port. It must
// reject another port, https on its default port, other hosts, a name that only begins with
// localhost, and text that is no URL.
TEST(OwnAddress, EverySpellingOfTheLoopbackWithTheServicesPort) {
    const std::string port = std::to_string(setting::PORT());
    // One above the service's port, which shows the port must match exactly.
    const std::string other_port = std::to_string(setting::PORT() + 1);
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:" + port + "/exit", true},
        {"127.0.0.1:" + port + "/exit", true},  // no scheme: http
        {"http://127.1:" + port + "/", true},
        {"http://2130706433:" + port + "/", true},
        {"http://127.200.3.4:" + port + "/", true},
        {"http://0.0.0.0:" + port + "/", true},
        {"http://LocalHost.:" + port + "/", true},
        {"http://pics.localhost:" + port + "/", true},
        {"http://[::1]:" + port + "/", true},
        {"http://[::ffff:127.0.0.1]:" + port + "/", true},
        {"http://127.0.0.1:" + other_port + "/", false},
        {"https://127.0.0.1/", false},
        {"http://192.168.1.20:" + port + "/", false},
        {"http://localhost.example.com:" + port + "/", false},
        {"http://[2001:db8::1]:" + port + "/", false},
        {"not a url at all", false},
    };
    for (const auto& [url, own] : cases) {
        EXPECT_EQ(is_own_url(url), own) << url;
    }
}

TEST(OwnAddress, ConnectionsToTheLoopbackWithTheServicesPort) {
    // The port is stored in network byte order, as sockaddr expects; it is converted once and
    // shared by both families.
    const auto port = htons(static_cast<in_port_t>(setting::PORT()));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    const std::pair<std::string, bool> v4_cases[] = {
        {"127.0.0.1", true}, {"127.9.9.9", true}, {"0.0.0.0", true}, {"10.0.0.1", false}};
    for (const auto& [text, own] : v4_cases) {
        // ASSERT stops the test if a literal fails to parse, so a case can never run against the
        // previous address.
        ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &v4.sin_addr), 1);
        EXPECT_EQ(is_own_address(reinterpret_cast<const sockaddr*>(&v4)), own) << text;
    }
    const std::pair<std::string, bool> v6_cases[] = {
        {"::1", true}, {"::", true}, {"::ffff:127.0.0.1", true}, {"2001:db8::1", false}};
    for (const auto& [text, own] : v6_cases) {
        ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1);
        EXPECT_EQ(is_own_address(reinterpret_cast<const sockaddr*>(&v6)), own) << text;
    }
    // The loopback address with the next port must not count: the address alone is not enough.
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr), 1);
    v4.sin_port = htons(static_cast<in_port_t>(setting::PORT() + 1));
    EXPECT_FALSE(is_own_address(reinterpret_cast<const sockaddr*>(&v4)));
}

}  // namespace
