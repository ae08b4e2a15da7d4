/*
 * Turns a "host:port" text into a listening socket and takes connections from it. Listen splits
 * the address, has BindListen create the socket, then asks the system which port was really bound.
 * Accept hands each new descriptor to a TCPConn, which owns it from then on. Close leaves fd_ open
 * and shuts the socket down, so the Listener must outlive a thread that is still in Accept; the
 * destructor releases the descriptor.
 */
#include "pkg/platform/net/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "pkg/platform/log.h"
#include "pkg/platform/net/addr.h"

namespace korvane::platform::net {

namespace {

// A socket bound to host:port and listening, or the failed step's error.
Result<int> BindListen(const std::string& host, int port, int* family_out) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET6;
  if (host.empty()) {
    // The IPv6 wildcard address; with IPV6_V6ONLY turned off below, one socket also takes IPv4
    // clients.
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in6);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    // No service is passed, so the port is filled in afterwards, in network byte order. Of the
    // addresses found, the first is used.
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) return Errorf("lookup {}: {}", host, gai_strerror(rc));
    std::memcpy(&ss, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    family = res->ai_family;
    freeaddrinfo(res);
    if (family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(static_cast<uint16_t>(port));
    } else {
      reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(static_cast<uint16_t>(port));
    }
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 && host.empty() && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    // No IPv6 on this machine: every IPv4 interface instead.
    family = AF_INET;
    // Wipes the IPv6 address, since sockaddr_in lies over the same storage.
    ss = {};
    auto* in = reinterpret_cast<sockaddr_in*>(&ss);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    in->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) return ErrnoError("socket", "", errno);
  // SO_REUSEADDR lets a restarted server bind while old connections on the port are still in
  // TIME_WAIT; a port with a live listener is still refused.
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6 && host.empty()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // close may overwrite errno, so it is saved first.
    int e = errno;
    ::close(fd);
    return ErrnoError("bind", "", e);
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    ::close(fd);
    return ErrnoError("listen", "", e);
  }
  *family_out = family;
  return fd;
}

}  // namespace

Result<std::unique_ptr<Listener>> Listener::Listen(std::string_view addr) {
  auto fail = [&](const platform::Error& cause) {
    return WrapError(fmt::format("listen tcp {}: {}", addr, cause.message()), cause);
  };
  // The last colon splits the address, as an IPv6 host has colons of its own: "[::1]:80" gives
  // host "[::1]", whose brackets are then removed, and port "80".
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail(NewError("missing port in address"));
  std::string host(addr.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto port = ResolvePort(addr.substr(colon + 1));
  if (!port) return fail(port.error());
  int family = 0;
  auto fd = BindListen(host, *port, &family);
  if (!fd) return fail(fd.error());
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int bound = *port;
  if (getsockname(*fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
    bound = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  return std::unique_ptr<Listener>(new Listener(*fd, bound, std::string(addr)));
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

void Listener::Close() {
  // shutdown wakes a thread blocked in accept; the descriptor itself is closed by the destructor
  // so that its number cannot be reused under that thread.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Result<std::unique_ptr<TCPConn>> Listener::Accept() {
  std::chrono::milliseconds delay{0};
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_unique<TCPConn>(fd);
    }
    int e = errno;
    // A signal, or a client that gave up while queued, says nothing about the listener.
    if (e == EINTR || e == ECONNABORTED) continue;
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
      // Retrying at once would spin while the shortage lasts. The pause runs 5, 10, 20 and so on
      // to 640, then stays at 1000 ms; delay is local, so the next Accept call starts from none
      // again.
      delay = delay.count() == 0 ? std::chrono::milliseconds(5) : std::min(delay * 2, std::chrono::milliseconds(1000));
      Logf("http: Accept error: accept tcp {}: {}; retrying in {}ms", addr_, ErrnoText(e), delay.count());
      std::this_thread::sleep_for(delay);
      continue;
    }
    return WrapError(fmt::format("accept tcp {}: {}", addr_, ErrnoText(e)), ErrnoError("accept", "", e));
  }
}

}  // namespace korvane::platform::net
