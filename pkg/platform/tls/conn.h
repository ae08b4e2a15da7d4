// The server side of a TLS connection over a connected TCP socket (OpenSSL).
//
// The TLS connection works on the socket's descriptor and keeps the TCPConn, which owns it, until
// Close. The socket stays blocking, as the HTTP/1.1 connection loop wants it (a read waits in
// recv, not in poll and then recv); an event loop that polls Fd() itself (HTTP/2) calls
// SetNonBlocking first, after which TryRead and TryWrite never block and say what the session
// waits for. The `Conn` interface (Read, Write, ...) blocks in either mode. Bytes that were read
// from the socket before the handshake (the first bytes, looked at to tell TLS from plain HTTP)
// are handed to OpenSSL first.
//
// Writes go out with MSG_NOSIGNAL: a client that has gone away is an error, never a SIGPIPE.
// An end of the connection without close_notify reads as an orderly end (ErrEOF), as a
// truncated body is for the HTTP layer to notice.
//
// Threads: one thread at a time uses a Conn (OpenSSL's SSL objects are not thread-safe).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/platform/net/conn.h"
#include "pkg/platform/result.h"
#include "pkg/platform/tls/config.h"

namespace korvane::platform::tls {

class Conn final : public net::Conn {
 public:
  // Takes over `tcp` (closed on failure too). `prefix` holds the bytes already read from it.
  [[nodiscard]] static Result<std::unique_ptr<Conn>> Server(std::shared_ptr<net::TCPConn> tcp,
                                                            std::shared_ptr<const ServerConfig> config,
                                                            std::string prefix = {});
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs the server handshake to its end. The error's message is the reason alone ("EOF",
  // "no shared cipher", "tlsv1 alert unknown ca", "connection reset by peer").
  [[nodiscard]] platform::Error Handshake();
  // The protocol ALPN chose ("h2", "http/1.1"), "" when none.
  std::string NegotiatedProtocol() const;

  IOResult Read(std::span<char> p) override;
  IOResult Write(std::string_view p) override;
  IOResult Write2(std::string_view a, std::string_view b) override;
  // Sends close_notify (one attempt, no wait) and closes the socket.
  platform::Error Close() override;
  // Sends close_notify and shuts the socket's sending side.
  void CloseWrite() override;
  bool WaitReadable(int ms) override;
  std::string LocalAddr() const override { return tcp_->LocalAddr(); }
  std::string RemoteAddr() const override { return tcp_->RemoteAddr(); }

  // From here on the socket does not block.
  [[nodiscard]] platform::Error SetNonBlocking();
  // Steps for event loops: non-blocking after SetNonBlocking.
  enum class Want { kNothing, kRead, kWrite };
  struct Step {
    size_t n = 0;
    Want want = Want::kNothing;  // when n == 0 and no error: what to poll Fd() for
    platform::Error err;         // ErrEOF at the orderly end
  };
  Step TryRead(std::span<char> p);
  Step TryWrite(std::string_view p);
  // Decrypted bytes (or first bytes) are waiting: a read will not block, whatever poll says.
  // Records read ahead from the socket are not counted: an event loop polls only after a
  // TryRead said kRead, which leaves no complete record behind.
  bool Pending() const;
  int Fd() const { return fd_; }

 private:
  Conn(std::shared_ptr<net::TCPConn> tcp, std::string prefix);
  friend struct BioAccess;

  // The failure of an SSL call that returned `rc`; kRead/kWrite when it only has to wait.
  Step Failed(int rc, const char* op);
  bool Await(Want w, int ms);

  std::shared_ptr<net::TCPConn> tcp_;
  int fd_;
  std::shared_ptr<const ServerConfig> config_;
  SSL* ssl_ = nullptr;
  std::string prefix_;
  size_t prefix_pos_ = 0;
  int sys_errno_ = 0;  // errno of the last failed socket call
  bool closed_ = false;
};

}  // namespace korvane::platform::tls
