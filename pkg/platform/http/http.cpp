/*
 * Supplies the shared parts of the handler interface: the errors for refused writes, the default
 * for taking over a connection, the plain-text error reply and the status phrases. ReplyError
 * drives a ResponseWriter in the order it requires, with fields first, then the status, then the
 * body.
 */
#include "pkg/platform/http/http.h"

namespace korvane::platform::http {

const Error ErrBodyNotAllowed = NewError("http: request method or response status code does not allow body");
const Error ErrContentLength = NewError("http: wrote more than the declared Content-Length");
const Error ErrHijacked = NewError("http: connection has been hijacked");

// Writers that don't override this refuse every takeover, so callers must check the result before
// using the stream.
Result<std::shared_ptr<ReadWriteCloser>> ResponseWriter::Hijack() {
  return NewError("http: this response writer does not support Hijack");
}

void ReplyError(ResponseWriter& w, std::string_view text, int code) {
  // Drops a length the handler may have declared for another body, which the error text would not
  // match.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

// Returns views of string literals, valid for the whole program; callers must handle the empty
// phrase of an unlisted code such as 418.
std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

}  // namespace korvane::platform::http
