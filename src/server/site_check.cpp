/*
 * Decides whether a request may come from another site, judging by its Host, Origin and
 * Sec-Fetch-Site headers. Host must name a loopback address with the server's own port. A present
 * Origin must be an http or https loopback origin. Without an Origin, a cross-site mark alone
 * makes the request foreign. Header values are lowercased before any comparison.
 */
#include "server/site_check.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    // 127.0.0.0/8, written as four decimal parts.
    if (!host.starts_with("127.") || std::count(host.begin(), host.end(), '.') != 3) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
    });
}

// "host[:port]" split at the colon that follows the host (an IPv6 host is bracketed).
std::pair<std::string_view, std::string_view> split_authority(std::string_view authority) {
    const auto host_end =
        authority.starts_with("[") ? authority.find(']') + 1 : authority.find(':');
    if (host_end == std::string_view::npos || host_end >= authority.size()) {
        return {authority, {}};
    }
    // A bracketed host followed by anything but ':' keeps the whole text as the host.
    if (authority[host_end] != ':') {
        return {authority, {}};
    }
    return {authority.substr(0, host_end), authority.substr(host_end + 1)};
}

bool is_own_host(const std::string& host_header, int port) {
    const std::string host = lower(host_header);
    const auto [name, host_port] = split_authority(host);
    // The port must be present and match exactly, so a Host of plain "localhost" counts as
    // foreign.
    return is_loopback_host(name) && host_port == std::to_string(port);
}

bool is_loopback_origin(const std::string& origin_header) {
    const std::string origin = lower(origin_header);
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (std::string_view(origin).starts_with(scheme)) {
            const auto [name, port] =
                split_authority(std::string_view(origin).substr(scheme.size()));
            return is_loopback_host(name) && std::all_of(port.begin(), port.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c));
                   });
        }
    }
    // Any other scheme, including the value "null", is not a loopback origin.
    return false;
}

}  // namespace

bool is_foreign_request(const IncomingRequest& request, int port) {
    // A wrong Host decides alone, before the Origin is looked at.
    if (request.host && !is_own_host(*request.host, port)) {
        return true;
    }
    if (request.origin) {
        return !is_loopback_origin(*request.origin);
    }
    // The note application's window may be opened as "localhost" and call "127.0.0.1": the
    // browser calls that cross-site, but its loopback Origin (handled above) vouches for it.
    return request.sec_fetch_site && lower(*request.sec_fetch_site) == "cross-site";
}
