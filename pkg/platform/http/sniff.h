// Content-type detection from the first bytes of a body, following the MIME Sniffing Standard
// as HTTP servers apply it.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform::http {

// The number of leading bytes DetectContentType looks at.
inline constexpr size_t kSniffLen = 512;

// The media type of `data`, judged from at most its first 512 bytes: HTML, XML, PDF,
// PostScript, text with a byte-order mark, images, audio and video, fonts, archives
// ("application/zip" for ZIP, hence for XLSX workbooks), "text/plain; charset=utf-8" for
// text without binary bytes and "application/octet-stream" when nothing matches.
// Always returns a valid media type.
std::string DetectContentType(std::string_view data);

}  // namespace korvane::platform::http
