// Character classes of MIME header syntax, shared by the parsers of this module.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace korvane::platform::multipart {

// RFC 2045 tspecials.
inline bool IsTSpecial(char c) { return c != 0 && std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr; }

inline bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}

// ASCII lower case.
inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if ('A' <= c && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace korvane::platform::multipart
