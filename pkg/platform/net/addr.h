// Address text and port resolution for TCP.
#pragma once

#include <string>
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::platform::net {

// The text form "ip:port" ("[ip]:port" for IPv6; an IPv4-mapped IPv6 address as plain IPv4) of
// a socket address; "" for other families.
std::string SockAddrText(const void* sockaddr, unsigned len);

// The port number of the port part of an address: decimal digits (at most 5, at most 65535), a
// service name of the services database, or empty for 0 (the system chooses). Errors read
// "address PORT: invalid port" and "lookup tcp/PORT: unknown port".
[[nodiscard]] Result<int> ResolvePort(std::string_view port);

}  // namespace korvane::platform::net
