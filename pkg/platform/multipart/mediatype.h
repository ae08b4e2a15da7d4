// Media types and dispositions with parameters (RFC 2045, RFC 2183), including the RFC 2231
// forms of parameters: "name*=utf-8''%e2%82%ac" and continuations "name*0=", "name*1*=".
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::platform::multipart {

struct MediaType {
  std::string type;                           // lower case: "multipart/form-data", "form-data"
  std::map<std::string, std::string> params;  // lower-case names; values decoded
};

// Parses "type/subtype; name=value; ..." or a disposition ("form-data; name=..."). Quoted
// values may contain backslash escapes; a backslash before a character that needs no escape
// stays literal (browsers send unescaped Windows paths). Trailing ";" are allowed. RFC 2231
// values in a charset other than UTF-8 or US-ASCII are left out. Errors begin with "mime: ".
Result<MediaType> ParseMediaType(std::string_view v);

}  // namespace korvane::platform::multipart
