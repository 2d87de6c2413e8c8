#pragma once
// The service never sends a request to itself: a link in a note could otherwise make it call its
// own routes (GET /exit stops it). Its own address is a loopback or unspecified address, or the
// name localhost (and the names below it), with the service's port.
#include <sys/socket.h>

#include <string>

// True when a connection to `address` would reach the service itself.
bool is_own_address(const sockaddr* address);

// True when `url` (without a scheme, http is assumed) names the service's own address.
bool is_own_url(const std::string& url);
