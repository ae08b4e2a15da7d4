// Media types by file-name extension, for the static file server.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform::http {

// The media type for the extension `ext` (with its leading dot, ".css"), matched exactly and
// then in lower case; "" when the extension is not known. Text types carry
// "; charset=utf-8". Only a fixed table of web types is known; everything else is left to
// content sniffing.
std::string TypeByExtension(std::string_view ext);

// The extension of the last element of `path`: from its last dot on (".css"), "" when none.
std::string_view Ext(std::string_view path);

}  // namespace korvane::platform::http
