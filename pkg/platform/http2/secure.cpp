#include "pkg/platform/http2/secure.h"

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

void ReplyPlain(net::TCPConn& c) {
  (void)c.Write(tls::kPlainHTTPReply);
  c.CloseWrite();
  char scratch[16 * 1024];
  size_t total = 0;
  for (int waited = 0; waited < kLingerMs && total < kLingerBytes; waited += 50) {
    if (!c.WaitReadable(50)) continue;
    IOResult r = c.Read(std::span<char>(scratch, sizeof scratch));
    if (r.err) break;
    total += r.n;
  }
  (void)c.Close();
}

}  // namespace

void ServeTLSConn(std::shared_ptr<net::TCPConn> c, std::shared_ptr<const tls::ServerConfig> config,
                  std::shared_ptr<const http::Handler> handler, http::ConnOptions opts) {
  const std::string remote = c->RemoteAddr();
  tls::ClientStart start = tls::ReadClientStart(c->Fd());
  if (start.plain_http) {
    ReplyPlain(*c);
    return;
  }
  auto made = tls::Conn::Server(std::move(c), std::move(config), std::move(start.bytes));
  if (!made) {
    Logf("http: TLS handshake error from {}: {}", remote, made.error().message());
    return;
  }
  std::shared_ptr<tls::Conn> tc(std::move(*made));
  platform::Error err = start.err ? start.err : tc->Handshake();
  if (err) {
    Logf("http: TLS handshake error from {}: {}", remote, err.message());
    (void)tc->Close();
    return;
  }
  if (tc->NegotiatedProtocol() == "h2") {
    ServeConn(std::move(tc), std::move(handler), Options{opts.MaxHeaderBytes});
    return;
  }
  opts.TLS = true;
  http::ServeConn(std::move(tc), std::move(handler), opts);
}

http::ConnServer TLSConnServer(std::shared_ptr<const tls::ServerConfig> config) {
  return [config](std::shared_ptr<net::TCPConn> c, std::shared_ptr<const http::Handler> handler,
                  http::ConnOptions opts) { ServeTLSConn(std::move(c), config, std::move(handler), opts); };
}

}  // namespace korvane::platform::http2
