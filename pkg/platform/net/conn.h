// Byte-stream connections: the `Conn` interface that servers speak over, and the TCP socket
// that implements it.
//
// `Conn` is the stream a connection loop speaks over: a plain TCP socket, or a TLS session over
// one. A Conn is used by one thread at a time (the connection's own thread); Close may be called
// once the thread is done with it. Every descriptor is close-on-exec so that no child process
// inherits a client's socket.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform::net {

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
  // The descriptor, for a layer that works on the socket itself (a TLS session, a peek at the
  // first bytes); -1 after Close. The TCPConn keeps owning it.
  int Fd() const { return fd_; }

 private:
  platform::Error OpError(const char* op, int err) const;

  int fd_;
  std::string local_, remote_;
};

}  // namespace korvane::platform::net
