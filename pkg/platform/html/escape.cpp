/*
 * Replaces the five characters special in HTML text and quoted attributes, in one pass, so the &
 * of an inserted reference is not escaped again.
 */
#include "pkg/platform/html/escape.h"

namespace korvane::platform::html {

std::string EscapeString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace korvane::platform::html
