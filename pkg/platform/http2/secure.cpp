#include "pkg/platform/http2/secure.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "pkg/platform/http2/server.h"
#include "pkg/platform/log.h"
#include "pkg/platform/tls/conn.h"
#include "pkg/platform/tls/detect.h"

namespace korvane::platform::http2 {

namespace {

// After the bare reply to a plain HTTP client: its request is still arriving, and closing with
// unread bytes would reset the connection before the client has read the reply. Read and drop a
// bounded amount for a bounded time, then close.
constexpr size_t kLingerBytes = 256 * 1024;
constexpr int kLingerMs = 500;

void ReplyPlain(int fd) {
  std::string_view reply = tls::kPlainHTTPReply;
  while (!reply.empty()) {
    ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  char scratch[16 * 1024];
  size_t total = 0;
  for (int waited = 0; waited < kLingerMs && total < kLingerBytes; waited += 50) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void ServeTLSConn(int fd, std::string local, std::string remote, std::shared_ptr<const tls::ServerConfig> config,
                  std::shared_ptr<const http::Handler> handler, size_t max_header_bytes) {
  tls::ClientStart start = tls::ReadClientStart(fd);
  if (start.plain_http) {
    ReplyPlain(fd);
    return;
  }
  auto made = tls::Conn::Server(fd, std::move(local), remote, std::move(config), std::move(start.bytes));
  if (!made) {
    Logf("http: TLS handshake error from {}: {}", remote, made.error().message());
    return;
  }
  std::shared_ptr<tls::Conn> c(std::move(*made));
  platform::Error err = start.err ? start.err : c->Handshake();
  if (err) {
    Logf("http: TLS handshake error from {}: {}", remote, err.message());
    (void)c->Close();
    return;
  }
  if (c->NegotiatedProtocol() == "h2") {
    ServeConn(std::move(c), std::move(handler), Options{max_header_bytes});
    return;
  }
  http::ConnOptions opts;
  opts.MaxHeaderBytes = max_header_bytes;
  opts.TLS = true;
  http::ServeConn(std::move(c), std::move(handler), opts);
}

}  // namespace korvane::platform::http2
