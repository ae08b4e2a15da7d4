/*
 * Wraps TCP sockets as Conn streams and opens the listening sockets they come from.
 * Listener::Listen splits the address, resolves the port and lets BindListen create the socket;
 * Accept then turns each accepted descriptor into a TCPConn that owns it. TCPConn marks itself
 * closed with fd_ = -1, which its socket calls check first, and its failed reads, writes and
 * closes name the operation and both addresses. Listener keeps its descriptor until destruction,
 * so it must outlive any thread inside Accept.
 */
#include "pkg/platform/http/conn.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "pkg/platform/log.h"

namespace korvane::platform::http {

// The fallback for streams without a gathered write. It calls Write, so a subclass that builds
// Write on Write2, as TCPConn does, must override Write2 too, or the two would call each other
// forever.
IOResult Conn::Write2(std::string_view a, std::string_view b) {
  IOResult r = Write(a);
  if (r.err) return r;
  IOResult s = Write(b);
  return {r.n + s.n, s.err};
}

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
    // A dual-stack socket shows IPv4 peers as mapped IPv6 addresses. The last 4 of the 16 bytes
    // are the IPv4 address, so such a peer gets the same text as on an IPv4 socket.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return fmt::format("{}:{}", host, ntohs(in6->sin6_port));
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(in6->sin6_port));
  }
  return "";
}

namespace {

std::string PeerText(int fd, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int rc = local ? getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) return "";
  return SockAddrText(&ss, len);
}

}  // namespace

// Both addresses are read now because a closed descriptor cannot be asked, while the text of a
// failed close still needs them.
TCPConn::TCPConn(int fd) : fd_(fd), local_(PeerText(fd, true)), remote_(PeerText(fd, false)) {}

TCPConn::~TCPConn() { (void)Close(); }

platform::Error TCPConn::OpError(const char* op, int err) const {
  platform::Error cause = ErrnoError(op, "", err);
  return WrapError(fmt::format("{} tcp {}->{}: {}", op, local_, remote_, cause.message()), cause);
}

IOResult TCPConn::Read(std::span<char> p) {
  if (fd_ < 0) return {0, NewError("use of closed network connection")};
  for (;;) {
    ssize_t n = ::read(fd_, p.data(), p.size());
    if (n > 0) return {static_cast<size_t>(n), {}};
    if (n == 0) return {0, ErrEOF};
    if (errno == EINTR) continue;
    return {0, OpError("read", errno)};
  }
}

IOResult TCPConn::Write(std::string_view p) { return Write2(p, {}); }

// Gives both pieces to the kernel in one sendmsg, which may take only part; iov is then advanced
// and the rest sent. With 10 bytes in a and 20 in b, a count of 14 finishes a and leaves b at
// offset 4 with 16 to go. On failure, n is what went out before it.
IOResult TCPConn::Write2(std::string_view a, std::string_view b) {
  if (fd_ < 0) return {0, NewError("use of closed network connection")};
  size_t total = 0;
  iovec iov[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  int first = 0;
  while (first < 2) {
    if (iov[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = &iov[first];
    msg.msg_iovlen = 2 - first;
    // MSG_NOSIGNAL: a client that has gone away is an error for the writer, not a SIGPIPE.
    ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {total, OpError("write", errno)};
    }
    total += static_cast<size_t>(n);
    size_t left = static_cast<size_t>(n);
    while (left > 0 && first < 2) {
      size_t take = std::min(left, iov[first].iov_len);
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + take;
      iov[first].iov_len -= take;
      left -= take;
      if (iov[first].iov_len == 0) ++first;
    }
  }
  return {total, {}};
}

platform::Error TCPConn::Close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Cleared even when close failed: Linux releases the number either way, and a second close could
  // hit a descriptor another thread has just opened. The destructor's Close then does nothing.
  fd_ = -1;
  if (rc != 0) return OpError("close", errno);
  return {};
}

void TCPConn::CloseWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool TCPConn::WaitReadable(int ms) {
  if (fd_ < 0) return false;
  pollfd pfd{fd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, ms);
  } while (rc < 0 && errno == EINTR);
  // poll reports hang-ups and errors as well, so true means that a Read will not block, not that
  // data is there.
  return rc > 0;
}

namespace {

// The port of "host:port": a number, a service name, or empty for 0.
Result<int> ResolvePort(std::string_view port) {
  if (port.empty()) return 0;
  bool digits = true;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    // Five digits keep v at 99999 or less, so the int cannot overflow before the range check.
    if (port.size() > 5) return Errorf("address {}: invalid port", port);
    int v = 0;
    for (char c : port) v = v * 10 + (c - '0');
    if (v > 65535) return Errorf("address {}: invalid port", port);
    return v;
  }
  // getservbyname is not thread-safe; the _r form is.
  servent se{};
  servent* found = nullptr;
  char buf[4096];
  std::string name(port);
  if (getservbyname_r(name.c_str(), "tcp", &se, buf, sizeof buf, &found) != 0 || found == nullptr) {
    return Errorf("lookup tcp/{}: unknown port", port);
  }
  return static_cast<int>(ntohs(static_cast<uint16_t>(found->s_port)));
}

// A socket bound to host:port and listening, or the failed step's error.
Result<int> BindListen(const std::string& host, int port, int* family_out) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET6;
  if (host.empty()) {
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
    // No service is passed, since the port is already a number and is filled in below. Only the
    // first address found is used.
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
    ss = {};
    auto* in = reinterpret_cast<sockaddr_in*>(&ss);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    in->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) return ErrnoError("socket", "", errno);
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Lets the one IPv6 socket take IPv4 clients too. The system default may differ, and the option
  // has to be set before bind.
  if (family == AF_INET6 && host.empty()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // Saved first, because close may overwrite errno.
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
  // The last colon starts the port; a bracketed IPv6 host has colons of its own.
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
  // Asks for the real port, which the kernel picks when 0 was requested. If the call fails, the
  // requested number stands.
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

Result<std::unique_ptr<Conn>> Listener::Accept() {
  std::chrono::milliseconds delay{0};
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::unique_ptr<Conn>(new TCPConn(fd));
    }
    int e = errno;
    // A signal, or a client that gave up while queued, says nothing about the listener.
    if (e == EINTR || e == ECONNABORTED) continue;
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
      // The pause runs 5, 10, 20 and so on to 640, then 1000 ms. The connection stays queued
      // during a shortage, so without a pause the loop would spin. A successful accept returns,
      // and the next call starts at 5 again.
      delay = delay.count() == 0 ? std::chrono::milliseconds(5) : std::min(delay * 2, std::chrono::milliseconds(1000));
      Logf("http: Accept error: accept tcp {}: {}; retrying in {}ms", addr_, ErrnoText(e), delay.count());
      std::this_thread::sleep_for(delay);
      continue;
    }
    return WrapError(fmt::format("accept tcp {}: {}", addr_, ErrnoText(e)), ErrnoError("accept", "", e));
  }
}

}  // namespace korvane::platform::http
