/*
 * Implements header fields as an ordered list of name and value pairs, together with the
 * plain-text error reply and the status phrases. Names pass through CanonicalHeaderKey both when
 * stored and when looked up, so plain string comparison matches names of letters, digits and '-'
 * in any letter case. Repeated names stay separate entries in insertion order, and lookups scan
 * from the front. Error shows the order a reply needs: fields, then status, then body.
 */
#include <algorithm>
#include <cctype>

#include "pkg/platform/http/http.h"

namespace korvane::platform::http {

const platform::Error ErrBodyNotAllowed = NewError("http: request method or response status code does not allow body");
const platform::Error ErrContentLength = NewError("http: wrote more than the declared Content-Length");
const platform::Error ErrHijacked = NewError("http: connection has been hijacked");

// Upper-cases the first character and the one after each '-', and lower-cases the rest:
// "x-request-ID" becomes "X-Request-Id". A name with another character, such as "x_id", comes back
// unchanged and so stays case-sensitive.
std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  // Only tokens made of letters, digits and '-' are canonicalised, as mature servers do.
  for (char c : out) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// Gives the first match; an absent field and one with an empty value look the same here, and Has
// tells them apart.
std::string Header::Get(std::string_view key) const {
  std::string k = CanonicalHeaderKey(key);
  for (const auto& [fk, fv] : fields_) {
    if (fk == k) return fv;
  }
  return "";
}

std::vector<std::string> Header::Values(std::string_view key) const {
  std::string k = CanonicalHeaderKey(key);
  std::vector<std::string> out;
  for (const auto& [fk, fv] : fields_) {
    if (fk == k) out.push_back(fv);
  }
  return out;
}

bool Header::Has(std::string_view key) const {
  std::string k = CanonicalHeaderKey(key);
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; });
}

// Leaves exactly one field of that name, at the place of the first one: with A:1, B:2, A:3,
// setting A to 9 gives A:9, B:2.
void Header::Set(std::string_view key, std::string_view value) {
  std::string k = CanonicalHeaderKey(key);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; });
  if (it == fields_.end()) {
    fields_.emplace_back(std::move(k), std::string(value));
    return;
  }
  it->second = std::string(value);
  // Starts after the entry just written, which would otherwise be removed as well.
  fields_.erase(std::remove_if(std::next(it), fields_.end(), [&](const auto& f) { return f.first == k; }),
                fields_.end());
}

void Header::Add(std::string_view key, std::string_view value) {
  fields_.emplace_back(CanonicalHeaderKey(key), std::string(value));
}

void Header::Del(std::string_view key) {
  std::string k = CanonicalHeaderKey(key);
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; }),
                fields_.end());
}

Result<std::shared_ptr<ReadWriteCloser>> ResponseWriter::Hijack() {
  return platform::NewError("http: this response writer does not support Hijack");
}

void Error(ResponseWriter& w, std::string_view text, int code) {
  // A length declared for the intended body would not fit the error text. The field changes must
  // come before WriteHeader, after which they have no effect.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

// The views point at string literals, so they stay valid for the whole program. A code outside the
// list, such as 418, gives an empty view.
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
