/*
 * Decides whether a socket address or a URL would reach this service. That holds when the port
 * equals setting::PORT() and the host is a loopback or unspecified address, including IPv4-mapped
 * IPv6 forms, or the name localhost or a name under it. is_own_address checks the address libcurl
 * is about to connect to. is_own_url parses a URL with libcurl's URL API, filling in the scheme's
 * default port when none is given.
 */
#include "tools/own_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <string_view>

#include "setting.h"

namespace {

bool is_local_v4(in_addr_t host_order) {
    return (host_order >> 24) == 127 || host_order == INADDR_ANY;
}

bool is_local_v6(const in6_addr& address) {
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) {
        return true;
    }
    if (!IN6_IS_ADDR_V4MAPPED(&address)) {
        return false;
    }
    in_addr_t mapped = 0;
    // In ::ffff:a.b.c.d, the last four bytes hold the IPv4 address in network order, hence the
    // ntohl.
    std::copy_n(address.s6_addr + 12, 4, reinterpret_cast<unsigned char*>(&mapped));
    return is_local_v4(ntohl(mapped));
}

// Letters are lowered and one trailing dot is dropped: "LocalHost." and "app.localhost" match,
// while "notlocalhost" does not.
bool is_localhost_name(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host == "localhost" || host.ends_with(".localhost");
}

// A host as a URL gives it: a name, an IPv4 address in any form the resolver takes, or an IPv6
// address in brackets, possibly with a zone.
bool is_local_host(const std::string& host) {
    if (host.starts_with('[')) {
        // For "[::1%eth0]", find_first_of stops at '%', so inner is "::1". Without a zone, it
        // stops at ']'.
        const std::string inner = host.substr(1, host.find_first_of("%]") - 1);
        in6_addr address{};
        return inet_pton(AF_INET6, inner.c_str(), &address) == 1 && is_local_v6(address);
    }
    in_addr address{};
    // inet_aton also accepts short and plain-number forms such as "127.1" or "2130706433", which
    // would otherwise slip past as names.
    if (inet_aton(host.c_str(), &address) != 0) {
        return is_local_v4(ntohl(address.s_addr));
    }
    return is_localhost_name(host);
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string out = text;
    curl_free(text);
    return out;
}

}  // namespace

bool is_own_address(const sockaddr* address) {
    const auto port = static_cast<in_port_t>(setting::PORT());
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return ntohs(v4->sin_port) == port && is_local_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return ntohs(v6->sin6_port) == port && is_local_v6(v6->sin6_addr);
    }
    return false;
}

bool is_own_url(const std::string& url) {
    const UrlHandle parsed(curl_url(), &curl_url_cleanup);
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return false;
    }
    const std::string port_text = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    int port = 0;
    // A missing port part yields empty text, which fails to parse and makes the answer false.
    const bool numeric =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec ==
        std::errc();
    return numeric && port == setting::PORT() &&
           is_local_host(url_part(parsed.get(), CURLUPART_HOST));
}
