// The HTTP/1.1 server: binds an address, accepts connections and serves each on a thread of its
// own (detached, no limit), with keep-alive, streamed request bodies and no time-outs.
//
// What handlers and clients see: the percent-decoded path and the raw query; "100 Continue" sent
// when the handler first reads a body that the client holds back for it; request headers up to
// kDefaultMaxHeaderBytes, 431 beyond; status 200 at the first write; a missing Content-Type
// sniffed from the first 512 body bytes; Content-Length when the handler finishes before the
// reply buffer fills, chunked otherwise; a second status ignored with a log line. After the
// handler, an unread body of up to 256 KiB is read and dropped, a longer one closes the
// connection. A handler that throws loses its connection (logged); the server serves on.
// The server's own diagnostics go to the process log.
//
// ServeConn is the connection loop over any net::Conn (a TCP socket, a TLS session). Server
// hands every accepted connection to its ServeAccepted function on a new thread; that is
// ServeConn unless a listener puts something in front of it (a TLS handshake, the choice
// between HTTP/2 and HTTP/1.1).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"
#include "pkg/platform/net/conn.h"
#include "pkg/platform/net/listener.h"

namespace korvane::platform::http {

// Request line and header fields together, terminating blank line included.
inline constexpr size_t kDefaultMaxHeaderBytes = (1u << 20) + 4096;
// The stack of each connection's thread: ample for a handler, little address space for each of
// thousands of idle keep-alive connections.
inline constexpr size_t kConnThreadStackSize = 256 * 1024;

struct ConnOptions {
  size_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
  bool TLS = false;  // sets Request::TLS
};

// Serves requests on `c` until the client or the server closes it, then closes `c` (unless a
// handler took it over with Hijack). Runs on the calling thread.
void ServeConn(std::shared_ptr<net::Conn> c, std::shared_ptr<const Handler> handler, ConnOptions opts = {});

// What a server does with one accepted connection, on the connection's own (detached) thread:
// the handler chain and the options are the server's. It owns the connection and must close
// it (or hand it to ServeConn, which does) on every path.
using ConnServer =
    std::function<void(std::shared_ptr<net::TCPConn> c, std::shared_ptr<const Handler> handler, ConnOptions opts)>;

// The server record: the address to bind, ":" followed by the port (see net::Listener::Listen),
// the handler chain, and what is done with each accepted connection.
struct Server {
  std::string Addr;
  http::Handler Handler;
  size_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
  // The hand-on point of accepted connections. A secure listener sets a function that runs the
  // TLS handshake and then serves the session with ServeConn (opts.TLS set) or with its HTTP/2
  // loop, as ALPN chose.
  ConnServer ServeAccepted = ServeConn;

  // Binds Addr and serves. Returns only on failure, with the error.
  [[nodiscard]] Error ListenAndServe() const;
  // Accepts from `l` and runs ServeAccepted for each connection on a new detached thread.
  // Returns only when accepting fails (also after l.Close()).
  [[nodiscard]] Error Serve(net::Listener& l) const;
};

}  // namespace korvane::platform::http
