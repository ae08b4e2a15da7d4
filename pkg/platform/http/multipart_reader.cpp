/*
 * Opens a request body as a multipart stream after checking its Content-Type, and reports a wrong
 * type and a missing boundary as two distinct errors.
 */
#include "pkg/platform/http/multipart_reader.h"

#include "pkg/platform/multipart/mediatype.h"

namespace korvane::platform::http {
namespace {

// A malformed request (Go's http.ProtocolError, whose type name "%T" prints).
class ProtocolError : public ErrorValue {
 public:
  explicit ProtocolError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }
  std::string_view type_name() const override { return "*http.ProtocolError"; }

 private:
  std::string text_;
};

}  // namespace

const Error ErrNotMultipart = Error::Make<ProtocolError>("request Content-Type isn't multipart/form-data");
const Error ErrMissingBoundary = Error::Make<ProtocolError>("no multipart boundary param in Content-Type");

Result<std::shared_ptr<multipart::Reader>> MultipartReader(const Request& r) {
  std::string v = r.Headers.Get("Content-Type");
  if (v.empty()) return ErrNotMultipart;
  auto mt = multipart::ParseMediaType(v);
  // A header that cannot be parsed counts as not multipart, so "multipart/form-data; boundary"
  // gives this error and not the one for a missing boundary.
  if (!mt || (mt->type != "multipart/form-data" && mt->type != "multipart/mixed")) return ErrNotMultipart;
  auto it = mt->params.find("boundary");
  if (it == mt->params.end()) return ErrMissingBoundary;
  // The body is first touched here, so after either error it is still unread.
  return multipart::NewReader(r.Body, it->second);
}

}  // namespace korvane::platform::http
