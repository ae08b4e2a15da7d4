// The HTTP handler interface shared by the HTTP/1.1 and HTTP/2 servers and by every handler
// and middleware of the service (the shape of Go's net/http).
//
// A Handler gets a ResponseWriter and a Request for one exchange and runs on the connection's
// (or stream's) own thread. The ResponseWriter belongs to that thread alone. The request body is
// owned by the server, which drains or discards it after the handler returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/platform/io.h"
#include "pkg/platform/textproto/header.h"

namespace korvane::platform::http {

// The header map of requests and replies (Go's http.Header over textproto.MIMEHeader).
using Header = textproto::MIMEHeader;
inline std::string CanonicalHeaderKey(std::string_view key) { return textproto::CanonicalMIMEHeaderKey(key); }

struct Request {
  std::string Method;
  std::string Path;      // percent-decoded path of the request target, without the query
  std::string RawQuery;  // the query as received, without "?"
  std::string Proto;     // "HTTP/1.1", "HTTP/2.0"
  Header Headers;        // without Host
  std::string Host;      // the Host header (or :authority), "" when absent
  std::string RemoteAddr;
  int64_t ContentLength = -1;  // -1 when unknown
  bool TLS = false;
  // The body; never null (an empty body reads ErrEOF at once).
  std::shared_ptr<Reader> Body;
};

class ResponseWriter : public Writer {
 public:
  // The reply header fields; changes after the status is sent have no effect.
  virtual http::Header& Header() = 0;
  // Sends the status line and the header fields. A second call is ignored (and logged).
  virtual void WriteHeader(int code) = 0;
  // Writes body bytes; the first write sends status 200 when none was sent.
  IOResult Write(std::string_view p) override = 0;
  // Whether Flush pushes buffered bytes to the client.
  virtual bool CanFlush() const { return false; }
  virtual void Flush() {}
  // Takes over the connection; an error when the writer cannot.
  virtual Result<std::shared_ptr<ReadWriteCloser>> Hijack();
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

// The error of a body write for a status that has no body (1xx, 204, 304).
extern const Error ErrBodyNotAllowed;
// The error of a body write beyond the Content-Length the handler declared.
extern const Error ErrContentLength;
// The error of a write after the handler took the connection over with Hijack.
extern const Error ErrHijacked;

// The plain-text error reply: Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff", status `code`, body `text` and a line feed.
void ReplyError(ResponseWriter& w, std::string_view text, int code);

// The standard reason phrase of a status code ("Bad Request"), "" when unknown.
std::string_view StatusText(int code);

}  // namespace korvane::platform::http
