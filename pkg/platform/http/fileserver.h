// The static file server: a Handler that serves a read-only FileSystem the way clients of a
// mature static file server expect.
//
// - The request path gets a leading "/" when it lacks one and is cleaned; that names the file.
// - A path ending in "/index.html" is redirected (301) to "./"; a directory asked for without a
//   trailing "/" to its last element plus "/"; a file asked for with one to "../" plus its
//   name. Redirect targets are relative and keep the query.
// - A directory serves its "index.html" when it has one, else a listing sorted by name.
// - Files: Content-Type from the extension, else sniffed from the first 512 bytes;
//   Last-Modified; If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since and If-Range;
//   byte ranges (206, several as multipart/byteranges, 416 when none is satisfiable);
//   Content-Length unless the reply already has a Content-Encoding; no body for HEAD.
// - 304 replies carry no Content-Type, Content-Length or Content-Encoding.
// - A path that does not exist: 404 "404 page not found"; any other failure of the view:
//   500 "500 Internal Server Error".
// The handler may run on many threads at once; it keeps no state of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/platform/http/fs.h"
#include "pkg/platform/http/http.h"

namespace korvane::platform::http {

Handler FileServer(std::shared_ptr<FileSystem> root);

// An HTTP date in the preferred form, "Mon, 02 Jan 2006 15:04:05 GMT" (UTC, whole seconds).
std::string FormatHTTPTime(Time t);
// Parses the three HTTP date forms (IMF-fixdate, RFC 850, asctime); nullopt when malformed.
std::optional<Time> ParseHTTPTime(std::string_view s);

}  // namespace korvane::platform::http
