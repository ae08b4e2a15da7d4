// ResponseRecorder: a ResponseWriter that keeps the reply in memory, for handler tests.
//
// It follows the reply core's rules (reply.h) as the server's writers do: status 200 at the
// first write, a second status ignored and logged, the fields taken as they stand at the
// status, no body for 1xx, 204 and 304, nothing beyond a declared Content-Length. The header
// of a real server goes out when its buffer fills, at Flush or when the handler ends; the
// recorder's SentHeader() stands for it: the fields sent with the status, plus the Content-Type
// that the server would sniff from the first 512 bytes of the body written so far (fixed at
// the first Flush). Unlike a real server's wire it keeps a handler's fields on statuses
// without a body.
// Single-threaded, like the writer it stands in for.
#pragma once

#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"
#include "pkg/platform/http/reply.h"

namespace korvane::platform::http {

class ResponseRecorder : public ResponseWriter {
 public:
  int Code = 200;        // the status sent; 200 until one is
  std::string Body;      // every body byte the reply took
  bool Flushed = false;  // Flush was called
  int StatusCalls = 0;   // WriteHeader calls, ignored ones included

  http::Header& Header() override { return core_.Header(); }
  void WriteHeader(int code) override;
  IOResult Write(std::string_view p) override;
  bool CanFlush() const override { return true; }
  void Flush() override;

  bool WroteHeader() const { return core_.WroteHeader(); }
  // The header fields as a client would get them (see above); the live map before the status.
  const http::Header& SentHeader() const;

 private:
  ReplyCore core_;
  mutable http::Header sent_;  // what SentHeader() last returned
  bool sent_fixed_ = false;    // sent_ holds the fields as they were at the first Flush
};

}  // namespace korvane::platform::http
