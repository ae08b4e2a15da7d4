// The TLS side of a listener: one accepted TCP connection taken from its first byte to the HTTP
// server that serves it.
//
// In order, on the connection's own thread: the first bytes tell a plain HTTP client (which gets
// tls::kPlainHTTPReply, and the connection closes) from a TLS one; the handshake runs (a failure
// is logged as "http: TLS handshake error from ADDR: REASON" and the connection closes); then
// HTTP/2 serves when ALPN chose "h2", HTTP/1.1 otherwise. No step has a time-out.
#pragma once

#include <memory>
#include <string>

#include "pkg/platform/error.h"
#include "pkg/platform/http/http.h"
#include "pkg/platform/http/server.h"
#include "pkg/platform/net/conn.h"
#include "pkg/platform/tls/config.h"

namespace korvane::platform::http2 {

// The ALPN protocols a secure listener offers, in its order of preference.
inline const std::vector<std::string>& ServerProtocols() {
  static const std::vector<std::string> p = {"h2", "http/1.1"};
  return p;
}

// Serves one accepted connection; closes it on every path.
void ServeTLSConn(std::shared_ptr<net::TCPConn> c, std::shared_ptr<const tls::ServerConfig> config,
                  std::shared_ptr<const http::Handler> handler, http::ConnOptions opts);

// What a secure listener sets as its server's ServeAccepted.
http::ConnServer TLSConnServer(std::shared_ptr<const tls::ServerConfig> config);

}  // namespace korvane::platform::http2
