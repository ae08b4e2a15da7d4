/*
 * Formats IPv4 and IPv6 socket addresses as text and turns a port string into a number, either by
 * parsing digits or through the services database.
 */
#include "pkg/platform/net/addr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "pkg/platform/strconv.h"

namespace korvane::platform::net {

std::string SockAddrText(const void* sa, unsigned len) {
  char host[INET6_ADDRSTRLEN] = "";
  const auto* generic = static_cast<const sockaddr*>(sa);
  if (generic->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const auto* in = static_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(in->sin_port));
  }
  if (generic->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* in6 = static_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      // A mapped address keeps its IPv4 part in the last four of its 16 bytes, from index 12.
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return fmt::format("{}:{}", host, ntohs(in6->sin6_port));
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(in6->sin6_port));
  }
  return "";
}

Result<int> ResolvePort(std::string_view port) {
  if (port.empty()) return 0;
  // Anything with a non-digit, such as "+80", is looked up as a service name. "70000" stays here
  // and fails the range check.
  if (port.find_first_not_of("0123456789") == std::string_view::npos) {
    auto v = ParseDecimal(port, 5);
    if (!v || *v > 65535) return Errorf("address {}: invalid port", port);
    return static_cast<int>(*v);
  }
  // getservbyname is not thread-safe; the _r form is.
  servent se{};
  servent* found = nullptr;
  char buf[4096];
  std::string name(port);
  // A zero return with found left null means no such service, so both are checked.
  if (getservbyname_r(name.c_str(), "tcp", &se, buf, sizeof buf, &found) != 0 || found == nullptr) {
    return Errorf("lookup tcp/{}: unknown port", port);
  }
  // s_port is an int holding a 16-bit value in network byte order; port 80 reads as 0x5000 on a
  // little-endian machine until ntohs swaps it.
  return static_cast<int>(ntohs(static_cast<uint16_t>(found->s_port)));
}

}  // namespace korvane::platform::net
