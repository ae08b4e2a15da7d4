// ResponseRecorder: a ResponseWriter that keeps the reply in memory, for handler tests.
//
// Like a real server's writer: the first Write sends status 200 when none was sent; when the
// handler set no Content-Type, the first non-empty write sets one sniffed from its bytes (also
// after an explicit status, as the server sniffs the first body bytes; not for statuses
// without a body); a second status is ignored; header changes after the status has gone out
// do not reach SentHeader().
// Single-threaded, like the writer it stands in for.
#pragma once

#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"
#include "pkg/platform/http/sniff.h"

namespace korvane::platform::http {

class ResponseRecorder : public ResponseWriter {
 public:
  int Code = 200;       // the status sent; 200 until one is
  std::string Body;     // every byte written
  bool Flushed = false; // Flush was called
  int StatusCalls = 0;  // WriteHeader calls, ignored ones included

  http::Header& Header() override { return header_; }

  void WriteHeader(int code) override {
    StatusCalls++;
    if (wrote_header_) return;
    wrote_header_ = true;
    Code = code;
    sent_ = header_;
  }

  IOResult Write(std::string_view p) override {
    if (!wrote_header_) {
      if (!p.empty() && NeedsType(header_)) {
        header_.Set("Content-Type", DetectContentType(p));
        sniffed_ = true;
      }
      WriteHeader(200);
    }
    if (!sniffed_ && !p.empty()) {
      sniffed_ = true;
      if (NeedsType(sent_) && Code != 204 && Code != 304 && Code >= 200) sent_.Set("Content-Type", DetectContentType(p));
    }
    Body.append(p);
    return {p.size(), {}};
  }

  bool CanFlush() const override { return true; }
  void Flush() override {
    if (!wrote_header_) WriteHeader(200);
    Flushed = true;
  }

  bool WroteHeader() const { return wrote_header_; }
  // The header fields as they were when the status went out (the live map before that).
  const http::Header& SentHeader() const { return wrote_header_ ? sent_ : header_; }

 private:
  static bool NeedsType(const http::Header& h) { return !h.Has("Content-Type") && !h.Has("Transfer-Encoding"); }

  http::Header header_;
  http::Header sent_;
  bool wrote_header_ = false;
  bool sniffed_ = false;  // the first body bytes have been seen
};

}  // namespace korvane::platform::http
