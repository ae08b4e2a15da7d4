#include "pkg/middleware/gzip/gzip.h"

#include <utility>

#include "pkg/platform/http/sniff.h"
#include "pkg/util/util.h"

namespace korvane::middleware::gzip {

namespace {

constexpr std::chrono::seconds kFlushPeriod{1};

}  // namespace

bool shouldCompress(const http::Request& r) {
  // Only the first field counts, as a plain substring: "GZIP" does not match, "x-gzip" and
  // "gzip;q=0" do.
  if (r.Headers.Get("Accept-Encoding").find("gzip") == std::string::npos) return false;
  return !r.Headers.Has("Upgrade") && !r.Headers.Has("X-No-Gzip");
}

gzipResponseWriter::gzipResponseWriter(http::ResponseWriter& w, Clock clock)
    : ResponseWriter_(w), gz_(w), clock_(std::move(clock)), start_(clock_()) {}

void gzipResponseWriter::WriteHeader(int code) {
  // A length the handler set counts uncompressed bytes.
  ResponseWriter_.Header().Del("Content-Length");
  ResponseWriter_.WriteHeader(code);
  headerWritten_ = true;
}

bool gzipResponseWriter::tickWaiting() {
  auto elapsed = clock_() - start_;
  int64_t due = elapsed / kFlushPeriod;
  if (due <= ticks_taken_) return false;
  ticks_taken_ = due;
  return true;
}

platform::IOResult gzipResponseWriter::Write(std::string_view b) {
  // An empty write says nothing about the body's type.
  if (!b.empty() && Header().Get("Content-Type").empty()) {
    Header().Set("Content-Type", http::DetectContentType(b.substr(0, http::kSniffLen)));
  }
  if (!headerWritten_) WriteHeader(200);
  platform::IOResult r = gz_.Write(b);
  bytesWritten_ += static_cast<int64_t>(r.n);
  // Before the first body byte a flush would send a bare gzip header that the end of the
  // reply, which drops an unused compressor, would never complete.
  if (tickWaiting() && bytesWritten_ > 0) Flush();
  return r;
}

void gzipResponseWriter::Flush() {
  if (!ResponseWriter_.CanFlush()) return;
  (void)gz_.Flush();  // its failure shows in the next write
  ResponseWriter_.Flush();
}

void gzipResponseWriter::Finish() {
  if (bytesWritten_ != 0) util::LogCloseError([this] { return gz_.Close(); }, "gz.Close");
}

http::Handler Middleware(http::Handler h, Clock clock) {
  return [h = std::move(h), clock = std::move(clock)](http::ResponseWriter& w, http::Request& r) {
    if (!shouldCompress(r)) {
      h(w, r);
      return;
    }
    w.Header().Set("Content-Encoding", "gzip");
    w.Header().Set("Vary", "Accept-Encoding");
    r.Headers.Del("Accept-Encoding");
    gzipResponseWriter gw(w, clock);
    struct Finisher {
      gzipResponseWriter& gw;
      ~Finisher() { gw.Finish(); }
    } finisher{gw};
    h(gw, r);
  };
}

http::Handler Middleware(http::Handler h) {
  return Middleware(std::move(h), [] { return std::chrono::steady_clock::now(); });
}

}  // namespace korvane::middleware::gzip
