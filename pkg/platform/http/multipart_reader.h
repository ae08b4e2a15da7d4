// Request bodies read as multipart uploads.
//
// MultipartReader opens the body of a request whose Content-Type names multipart/form-data or
// multipart/mixed (any letter case) with a "boundary" parameter, as a streaming
// multipart::Reader over Request::Body; otherwise it fails with ErrNotMultipart or
// ErrMissingBoundary. The reader shares the body with the request; like the body, it belongs to
// the handler's thread.
#pragma once

#include <memory>

#include "pkg/platform/http/http.h"
#include "pkg/platform/multipart/multipart.h"
#include "pkg/platform/result.h"

namespace korvane::platform::http {

// "request Content-Type isn't multipart/form-data"
extern const Error ErrNotMultipart;
// "no multipart boundary param in Content-Type"
extern const Error ErrMissingBoundary;

[[nodiscard]] Result<std::shared_ptr<multipart::Reader>> MultipartReader(const Request& r);

}  // namespace korvane::platform::http
