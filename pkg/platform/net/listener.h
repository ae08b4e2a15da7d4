// The TCP listener: a bound, listening socket that hands out accepted connections.
//
// Accept may block on one thread while Close is called from another; Close wakes it with an
// error. Every accepted socket is close-on-exec and has TCP_NODELAY set.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/platform/net/conn.h"
#include "pkg/platform/result.h"

namespace korvane::platform::net {

class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds `addr`, "host:port": an empty host means every interface (IPv6 and IPv4); the port is
  // what ResolvePort takes. Errors read "listen tcp ADDR: cause".
  [[nodiscard]] static Result<std::unique_ptr<Listener>> Listen(std::string_view addr);

  // The bound port (the chosen one when the port was empty or 0).
  int Port() const { return port_; }
  // Waits for the next connection. Temporary failures (descriptor or memory shortage) are logged
  // and retried with a growing pause; other failures are returned.
  [[nodiscard]] Result<std::unique_ptr<TCPConn>> Accept();
  // Stops accepting; a blocked Accept returns an error.
  void Close();

 private:
  Listener(int fd, int port, std::string addr) : fd_(fd), port_(port), addr_(std::move(addr)) {}

  int fd_;
  int port_;
  std::string addr_;
};

}  // namespace korvane::platform::net
