// Client-side TCP connections with a deadline.
//
// Dial connects to host:port (the host resolved through the system resolver before the
// connect) and hands out a connection whose every Read and Write waits at most until the same
// deadline; once it has passed, they fail with ErrDeadlineExceeded. A connection belongs to one
// thread. Errors read "dial tcp: lookup HOST: cause", "dial tcp ADDR: connect: cause",
// "read: cause" and "write: cause" (cause in the lower-case system text).
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string_view>

#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform::net {

// "context deadline exceeded"
extern const Error ErrDeadlineExceeded;

class DeadlineConn : public ReadWriteCloser {
 public:
  using Clock = std::chrono::steady_clock;

  // REQUIRES: fd is a connected, non-blocking stream socket. Owns it.
  DeadlineConn(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  ~DeadlineConn() override;
  DeadlineConn(const DeadlineConn&) = delete;
  DeadlineConn& operator=(const DeadlineConn&) = delete;

  // Some bytes (n > 0), or ErrEOF at the peer's orderly end.
  IOResult Read(std::span<char> p) override;
  // All of p, or an error.
  IOResult Write(std::string_view p) override;
  Error Close() override;

 private:
  int fd_;
  Clock::time_point deadline_;
};

[[nodiscard]] Result<std::unique_ptr<DeadlineConn>> Dial(std::string_view host, std::string_view port,
                                                         DeadlineConn::Clock::time_point deadline);

}  // namespace korvane::platform::net
