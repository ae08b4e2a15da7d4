// The response compression layer: a handler wrapper that sends the reply body as one gzip
// stream when the client accepts it.
//
// A request is compressed when its first "Accept-Encoding" value contains "gzip" (a plain,
// case-sensitive substring test; quality values are not read) and it carries neither an
// "Upgrade" nor an "X-No-Gzip" header. The reply then gets "Content-Encoding: gzip" and
// "Vary: Accept-Encoding", loses any "Content-Length" the handler set, and takes its
// Content-Type from the uncompressed bytes when the handler set none. The inner handler does
// not see "Accept-Encoding". A reply without body bytes carries no gzip bytes at all.
// While the handler writes, compressed bytes are pushed to the client at most about once a
// second (at the first write after each second has passed); the rest goes out at the end.
//
// Threads: the wrapped handler is shared by every request; a gzipResponseWriter belongs to the
// one request thread that runs the handler.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "pkg/platform/gzip/gzip.h"
#include "pkg/platform/http/http.h"

namespace korvane::middleware::gzip {

namespace http = platform::http;

// A monotonic clock reading; tests substitute their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The reply writer the wrapped handler receives for a compressed reply.
class gzipResponseWriter : public http::ResponseWriter {
 public:
  // REQUIRES: w outlives this writer.
  gzipResponseWriter(http::ResponseWriter& w, Clock clock);

  http::Header& Header() override { return ResponseWriter_.Header(); }
  // Passes the status on, without "Content-Length".
  void WriteHeader(int code) override;
  // Compresses b; returns the count the compressor took and its error.
  platform::IOResult Write(std::string_view b) override;
  bool CanFlush() const override { return ResponseWriter_.CanFlush(); }
  // Makes everything written so far decodable by the client and sends it.
  void Flush() override;
  platform::Result<std::shared_ptr<platform::ReadWriteCloser>> Hijack() override { return ResponseWriter_.Hijack(); }

  // The end of the reply: closes the compressor (logged as "gz.Close" on failure) when any
  // body byte was written; otherwise drops it, so that no gzip bytes go out.
  void Finish();

 private:
  // True when a flush tick is due now; takes it. Ticks come once a second after
  // the start; ticks missed while nothing was written collapse into one.
  bool tickWaiting();

  http::ResponseWriter& ResponseWriter_;
  platform::gzip::Writer gz_;
  bool headerWritten_ = false;
  int64_t bytesWritten_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  int64_t ticks_taken_ = 0;  // whole seconds since start_ whose tick has been taken
};

// Wraps h in the compression layer, with the monotonic clock of the system.
http::Handler Middleware(http::Handler h);
// The same with a given clock.
http::Handler Middleware(http::Handler h, Clock clock);

// Whether the layer compresses the reply to r.
bool shouldCompress(const http::Request& r);

}  // namespace korvane::middleware::gzip
