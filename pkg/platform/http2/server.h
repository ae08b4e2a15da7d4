// The HTTP/2 server side of one connection (nghttp2), behind the same Handler, Request and
// ResponseWriter as the HTTP/1.1 server, so that every handler and middleware serves alike over
// both.
//
// Shape: one nghttp2 session per connection, owned by the thread that calls ServeConn, which
// polls the socket and an eventfd; a detached thread per stream runs the handler. What a handler
// sees:
// - Request: Proto "HTTP/2.0", the percent-decoded path and the raw query of ":path", Host from
//   ":authority" (or a "host" field), the fields without pseudo-fields (cookies joined with "; "),
//   ContentLength from "content-length" (0 for a request that ends with its header, -1 when
//   unknown), TLS set, the body streamed as it arrives. "100 Continue" goes out when the handler
//   first reads a body the client holds back for it.
// - The reply follows the reply core's rules (reply.h): a reply that ends within
//   kReplyBufferSize bytes gets a Content-Length; "date" is added; a missing Content-Type is
//   sniffed. Flush pushes what was written. Hijack is not supported.
// - Flow control is manual: a stream's receive window is returned only as its handler reads, so
//   a slow handler slows its client; a handler's Write waits while kStreamSendBuffer bytes of its
//   reply wait for the client. A reset stream or a lost connection fails the handler's reads and
//   writes (ErrStreamClosed, ErrClientDisconnected), so it ends and releases what it holds.
// - Limits: kMaxConcurrentStreams open streams (SETTINGS_MAX_CONCURRENT_STREAMS), and as many
//   handlers running at once: a request whose stream opened while as many handlers run (those
//   of reset streams included) waits for one to end. Request header lists are limited like
//   HTTP/1.1's (431 beyond). A request whose body the handler left unread is reset with NO_ERROR
//   once its reply has gone out. nghttp2's own protections (reset and CONTINUATION floods,
//   outbound ACK queues) apply.
// - A handler that throws: logged as "http2: panic serving ADDR: ...", its stream reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pkg/platform/http/http.h"
#include "pkg/platform/http/server.h"
#include "pkg/platform/tls/conn.h"

namespace korvane::platform::http2 {

inline constexpr uint32_t kMaxConcurrentStreams = 250;
// Receive windows: per stream and per connection.
inline constexpr int32_t kStreamWindow = 1 << 20;
inline constexpr int32_t kConnWindow = 1 << 20;

struct Options {
  size_t MaxHeaderBytes = http::kDefaultMaxHeaderBytes;
};

// Serves HTTP/2 on `c`, a TLS connection whose handshake chose "h2", until the client leaves or
// the session fails; then closes `c`. Runs on the calling thread.
void ServeConn(std::shared_ptr<tls::Conn> c, std::shared_ptr<const http::Handler> handler, Options opts = {});

}  // namespace korvane::platform::http2
