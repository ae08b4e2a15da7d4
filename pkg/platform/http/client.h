// The HTTP client for one GET over plain HTTP with a deadline.
//
// The deadline covers connecting, sending the request, waiting for the reply and reading its
// body; when it passes, the request fails with "context deadline exceeded". Name resolution of
// the host happens before the connect, through the system resolver. No redirects are followed,
// no proxy is used, and the request carries only Host, User-Agent and "Connection: close".
// Safe to call from any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"
#include "pkg/platform/result.h"

namespace korvane::platform::http {

struct ClientResponse {
  int StatusCode = 0;
  http::Header Header;
  std::string Body;
};

struct GetOptions {
  // A body beyond this size fails the request with "http: response body too large".
  uint64_t MaxBodyBytes = std::numeric_limits<uint64_t>::max();
  // When set and false for the reply's status, the body is not read: the reply comes back with
  // its status and header fields and an empty body.
  std::function<bool(int status)> ReadBody;
};

// Sends "GET" for `url` ("http://host[:port]/path?query") and reads the reply.
// Errors read "Get \"URL\": cause", as "Get \"http://127.0.0.1:1/x\": dial tcp 127.0.0.1:1:
// connect: connection refused".
[[nodiscard]] Result<ClientResponse> Get(std::string_view url, std::chrono::steady_clock::time_point deadline,
                                         const GetOptions& opts = {});

}  // namespace korvane::platform::http
