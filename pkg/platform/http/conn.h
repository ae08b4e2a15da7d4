// Byte-stream connections and the TCP listener the HTTP server accepts them from.
//
// `Conn` is the stream the HTTP/1.1 connection loop speaks over: a plain TCP socket now, a TLS
// session over one later. A Conn is used by one thread at a time (the connection's own thread);
// Close may be called once the thread is done with it. Every descriptor is close-on-exec so that
// no child process inherits a client's socket.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform::http {

// Read returns as soon as some bytes are there (n > 0), or ErrEOF at an orderly end; Write
// writes all of p or fails.
class Conn : public ReadWriteCloser {
 public:
  // Writes `a` then `b` (one system call where the stream allows it).
  [[nodiscard]] virtual IOResult Write2(std::string_view a, std::string_view b);
  // Ends the sending direction, keeping the receiving one open (a no-op where unsupported).
  virtual void CloseWrite() {}
  // Waits up to `ms` milliseconds for bytes (or the end) to arrive; false when none came.
  virtual bool WaitReadable(int ms) = 0;
  virtual std::string LocalAddr() const = 0;
  virtual std::string RemoteAddr() const = 0;
};

// A connected TCP socket. Owns the descriptor.
class TCPConn : public Conn {
 public:
  // REQUIRES: fd is a connected stream socket.
  explicit TCPConn(int fd);
  ~TCPConn() override;
  TCPConn(const TCPConn&) = delete;
  TCPConn& operator=(const TCPConn&) = delete;

  IOResult Read(std::span<char> p) override;
  IOResult Write(std::string_view p) override;
  IOResult Write2(std::string_view a, std::string_view b) override;
  platform::Error Close() override;
  void CloseWrite() override;
  bool WaitReadable(int ms) override;
  std::string LocalAddr() const override { return local_; }
  std::string RemoteAddr() const override { return remote_; }

 private:
  platform::Error OpError(const char* op, int err) const;

  int fd_;
  std::string local_, remote_;
};

// A bound, listening TCP socket.
class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds `addr`, "host:port": an empty host means every interface (IPv6 and IPv4); the port is
  // a number, a service name of the services database, or empty (the system chooses).
  [[nodiscard]] static Result<std::unique_ptr<Listener>> Listen(std::string_view addr);

  // The bound port (the chosen one when the port was empty or 0).
  int Port() const { return port_; }
  // Waits for the next connection. Temporary failures (descriptor or memory shortage) are logged
  // and retried with a growing pause; other failures are returned.
  [[nodiscard]] Result<std::unique_ptr<Conn>> Accept();
  // Stops accepting; a blocked Accept returns an error.
  void Close();

 private:
  Listener(int fd, int port, std::string addr) : fd_(fd), port_(port), addr_(std::move(addr)) {}

  int fd_;
  int port_;
  std::string addr_;
};

// The text form "ip:port" ("[ip]:port" for IPv6) of a socket address.
std::string SockAddrText(const void* sockaddr, unsigned len);

}  // namespace korvane::platform::http
