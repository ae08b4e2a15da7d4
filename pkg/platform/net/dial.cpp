/*
 * Opens a non-blocking TCP connection and bounds its waiting by one absolute deadline. Dial starts
 * the connect and waits for its outcome; the DeadlineConn it returns then tries each recv or send
 * first and turns to Wait when the socket would block. Wait polls for the time that RemainingMs
 * still allows, so many short waits share the one deadline instead of each starting afresh.
 */
#include "pkg/platform/net/dial.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "pkg/platform/net/addr.h"

namespace korvane::platform::net {

const Error ErrDeadlineExceeded = NewError("context deadline exceeded");

namespace {

using Clock = DeadlineConn::Clock;

// Rounds up, since the cast drops the fraction: 2.7 ms left becomes 2, then 3, and poll does not
// time out before the deadline. 0 means expired and also covers less than one whole millisecond;
// the upper clamp keeps a far deadline from overflowing poll's int.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, std::numeric_limits<int>::max()));
}

// Waits for `events` on fd until the deadline.
Error Wait(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = RemainingMs(deadline);
    if (ms == 0) return ErrDeadlineExceeded;
    pollfd pfd{fd, events, 0};
    int rc = ::poll(&pfd, 1, ms);
    // Errors and hang-ups count as ready too; the caller's next system call brings out the cause.
    if (rc > 0) return {};
    if (rc < 0 && errno != EINTR) return ErrnoError("poll", "", errno);
  }
}

}  // namespace

DeadlineConn::~DeadlineConn() { (void)Close(); }

Error DeadlineConn::Close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return ErrnoError("close", "", errno);
  return {};
}

IOResult DeadlineConn::Read(std::span<char> p) {
  for (;;) {
    ssize_t n = ::recv(fd_, p.data(), p.size(), 0);
    if (n > 0) return {static_cast<size_t>(n), {}};
    if (n == 0) return {0, ErrEOF};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Error w = Wait(fd_, POLLIN, deadline_)) return {0, w};
      continue;
    }
    return {0, ErrnoError("read", "", errno)};
  }
}

IOResult DeadlineConn::Write(std::string_view p) {
  size_t done = 0;
  while (done < p.size()) {
    // MSG_NOSIGNAL: a peer that has gone away is an error, not a SIGPIPE.
    ssize_t n = ::send(fd_, p.data() + done, p.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Error w = Wait(fd_, POLLOUT, deadline_)) return {done, w};
      continue;
    }
    return {done, ErrnoError("write", "", errno)};
  }
  return {done, {}};
}

Result<std::unique_ptr<DeadlineConn>> Dial(std::string_view host_text, std::string_view port_text,
                                           Clock::time_point deadline) {
  std::string host(host_text), port(port_text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0 || res == nullptr) return Errorf("dial tcp: lookup {}: {}", host, gai_strerror(rc));
  std::string addr = SockAddrText(res->ai_addr, res->ai_addrlen);
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Kept in e because freeaddrinfo may change errno before it is examined.
  int e = errno;
  if (fd >= 0) {
    rc = ::connect(fd, res->ai_addr, res->ai_addrlen);
    e = errno;
  }
  freeaddrinfo(res);
  auto fail = [&](int err) {
    Error cause = ErrnoError("connect", "", err);
    return WrapError(fmt::format("dial tcp {}: {}", addr, cause.message()), cause);
  };
  if (fd < 0) return fail(e);
  // From here conn owns fd, so the error returns below close it.
  auto conn = std::make_unique<DeadlineConn>(fd, deadline);
  if (rc == 0) return conn;
  if (e != EINPROGRESS) return fail(e);
  // A connect in progress has ended, well or badly, once the socket is writable; SO_ERROR then
  // tells which, with 0 for success.
  if (Error w = Wait(fd, POLLOUT, deadline)) return w;
  int soerr = 0;
  socklen_t len = sizeof soerr;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
  if (soerr != 0) return fail(soerr);
  return conn;
}

}  // namespace korvane::platform::net
