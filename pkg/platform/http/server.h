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
// ServeConn is the connection loop over any `Conn`, so a TLS listener can reuse it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/platform/http/conn.h"
#include "pkg/platform/http/http.h"

namespace korvane::platform::http {

// Request line and header fields together, terminating blank line included.
inline constexpr size_t kDefaultMaxHeaderBytes = (1u << 20) + 4096;

struct ConnOptions {
  size_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
  bool TLS = false;  // sets Request::TLS
};

// Serves requests on `c` until the client or the server closes it, then closes `c` (unless a
// handler took it over with Hijack). Runs on the calling thread.
void ServeConn(std::shared_ptr<Conn> c, std::shared_ptr<const Handler> handler, ConnOptions opts = {});

// The server record: the address to bind, ":" followed by the port (see Listener::Listen),
// and the handler chain.
struct Server {
  std::string Addr;
  http::Handler Handler;
  size_t MaxHeaderBytes = kDefaultMaxHeaderBytes;

  // Binds Addr and serves. Returns only on failure, with the error.
  [[nodiscard]] platform::Error ListenAndServe() const;
  // Accepts from `l` and serves each connection on a new detached thread. Returns only when
  // accepting fails (also after l.Close()).
  [[nodiscard]] platform::Error Serve(Listener& l) const;
};

}  // namespace korvane::platform::http
