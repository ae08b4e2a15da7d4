/*
 * Moves bytes over a connected socket and turns system-call results into counts and errors. Both
 * TCP write calls end in TCPConn::Write2, which loops until the kernel has taken everything, while
 * Read hands back what one successful read delivers. The descriptor is the shared state: Close
 * sets it to -1, and the other calls test for that before touching the socket. The two address
 * texts are taken once, at construction, so they still serve in errors after the connection is
 * gone.
 */
#include "pkg/platform/net/conn.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "pkg/platform/net/addr.h"

namespace korvane::platform::net {

IOResult Conn::Write2(std::string_view a, std::string_view b) {
  IOResult r = Write(a);
  if (r.err) return r;
  IOResult s = Write(b);
  return {r.n + s.n, s.err};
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
    // A short send can end inside either buffer, so n is spent on them in order. With 3 bytes in
    // a, 5 in b and n = 4, the first pass uses up a and the second moves b on by 1, leaving 4 for
    // the next sendmsg.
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
  // Cleared even when close fails, so a later Close or the destructor cannot close a number that
  // the system has since given to another file.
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
  // Also true on a hang-up or error, which poll reports unasked; the next Read then tells which.
  return rc > 0;
}

}  // namespace korvane::platform::net
