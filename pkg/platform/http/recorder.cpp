/*
 * Records a reply in memory, letting the reply core decide which statuses and body bytes are
 * accepted.
 */
#include "pkg/platform/http/recorder.h"

namespace korvane::platform::http {

void ResponseRecorder::WriteHeader(int code) {
  StatusCalls++;
  if (core_.WriteHeader(code)) Code = code;
}

IOResult ResponseRecorder::Write(std::string_view p) {
  if (!core_.WroteHeader()) WriteHeader(200);
  // A refused write is dropped whole; nothing reaches Body.
  if (Error err = core_.AcceptBody(p.size())) return {0, err};
  Body.append(p);
  return {p.size(), {}};
}

void ResponseRecorder::Flush() {
  if (!core_.WroteHeader()) WriteHeader(200);
  if (!sent_fixed_) {
    (void)SentHeader();
    // Set after the call, since SentHeader would otherwise return early with a stale sent_.
    sent_fixed_ = true;
  }
  Flushed = true;
}

const http::Header& ResponseRecorder::SentHeader() const {
  if (sent_fixed_) return sent_;
  if (!core_.WroteHeader()) {
    sent_ = core_.Header();
    return sent_;
  }
  // Rebuilt on each call until the first flush, because a growing body can change the sniffed
  // type.
  sent_ = core_.Sent();
  if (std::string type = core_.SniffedType(Body); !type.empty()) sent_.Set("Content-Type", type);
  return sent_;
}

}  // namespace korvane::platform::http
