// Escaping of text for HTML (Go's html.EscapeString): "&", "<", ">", '"' and "'" become
// "&amp;", "&lt;", "&gt;", "&#34;" and "&#39;"; everything else stays as it is. Pure and
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform::html {

std::string EscapeString(std::string_view s);

}  // namespace korvane::platform::html
