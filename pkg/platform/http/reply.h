// The reply core: the rules of a reply that every ResponseWriter of this platform follows,
// whatever carries its bytes (an HTTP/1.1 connection, an HTTP/2 stream, memory in tests), so
// that a handler sees the same reply wherever it runs.
//
// The rules:
// - The first WriteHeader fixes the status and takes the header fields as they stand at that
//   moment; later changes to the live map reach no client. Transfer-Encoding is dropped (the
//   writer frames the body itself), and a Content-Length that is not a plain decimal number is
//   dropped with the log line "http: invalid Content-Length of %q". A valid one is the declared
//   length.
// - A later WriteHeader is ignored with the log line "http: superfluous response.WriteHeader
//   call". A status outside 100..999 is a programming fault of the handler: std::invalid_argument.
// - The first body write (also an empty one) sends status 200 when no status was sent.
// - A status of 1xx, 204 or 304 allows no body: writes fail with ErrBodyNotAllowed. Bytes beyond
//   the declared length fail with ErrContentLength. A reply to HEAD takes body writes and counts
//   them (for its Content-Length), but no body bytes go out.
// - When the fields name no Content-Type, the writer adds one sniffed from the first kSniffLen
//   body bytes as they stand when the header goes out (no type for an empty body, nor for a
//   status without a body).
// - On the wire, a 304 carries no Content-Type, Content-Length or Transfer-Encoding, and other
//   statuses without a body no Content-Length or Transfer-Encoding (FieldSentWithStatus).
//
// How a writer builds on it: it owns one ReplyCore, forwards Header() and WriteHeader() to it,
// calls AcceptBody(n) before it takes n body bytes (and returns its error unchanged), and when
// its header goes out it sends Status() with the Sent() fields for which FieldSentWithStatus
// holds, plus SniffedType(first body bytes) when that is not empty. What it adds of its own is
// framing (lengths, chunks, frames), buffering and flushing.
//
// Threads: a ReplyCore belongs to the thread of the writer that owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"

namespace korvane::platform::http {

// The value of the Date field for now: "Mon, 02 Jan 2006 15:04:05 GMT". Formatted once a second
// per thread; valid until the thread's next call.
std::string_view DateText();

// Whether a reply with `status` may carry a body: not 1xx, 204 or 304.
inline bool BodyAllowedForStatus(int status) { return (status < 100 || status > 199) && status != 204 && status != 304; }

// Whether the header field `key` (canonical form) goes out with a reply of `status`.
bool FieldSentWithStatus(int status, std::string_view key);

class ReplyCore {
 public:
  // `head`: the request was HEAD.
  explicit ReplyCore(bool head = false) : head_(head) {}

  // The live fields, as the handler sees and changes them.
  http::Header& Header() { return header_; }
  const http::Header& Header() const { return header_; }

  // Fixes the status (see the rules above). True for the call that fixed it; false for an
  // ignored one, which has been logged.
  bool WriteHeader(int code);

  bool WroteHeader() const { return wrote_header_; }
  // The status; 0 before WriteHeader.
  int Status() const { return status_; }
  // The fields as they stood at WriteHeader, Transfer-Encoding and an invalid Content-Length
  // dropped. REQUIRES: WroteHeader().
  const http::Header& Sent() const { return sent_; }
  // The length the handler declared with Content-Length; -1 when none.
  int64_t DeclaredLength() const { return declared_length_; }

  // Accounts for `n` body bytes about to be written: sends status 200 when no status was sent,
  // then fails with ErrBodyNotAllowed when the status allows no body (the bytes are not
  // counted), or with ErrContentLength when the bytes written so far, these included, pass the
  // declared length.
  [[nodiscard]] Error AcceptBody(size_t n);
  // Body bytes the handler wrote, as counted by AcceptBody.
  int64_t Written() const { return written_; }

  bool Head() const { return head_; }
  // Whether body bytes go out: the status allows a body and the request was not HEAD.
  // REQUIRES: WroteHeader().
  bool SendsBody() const { return !head_ && BodyAllowedForStatus(status_); }
  // Whether the body written differs from the declared length (a peer that trusts the length
  // waits for bytes that never come, or gets bytes it does not expect).
  bool MissesDeclaredLength() const { return declared_length_ != -1 && written_ != declared_length_; }

  // The Content-Type to add to the sent fields, "" when none: the sent fields have none, the
  // status allows a body, and the first body bytes, `start` followed by `more`, are not empty.
  // Looks at no more than kSniffLen of those bytes. REQUIRES: WroteHeader().
  std::string SniffedType(std::string_view start, std::string_view more = {}) const;

 private:
  http::Header header_;
  http::Header sent_;
  bool head_;
  bool wrote_header_ = false;
  int status_ = 0;
  int64_t declared_length_ = -1;
  int64_t written_ = 0;
};

}  // namespace korvane::platform::http
