/*
 * Builds a quoted, escaped copy of a text. Quote decodes one code point at a time and picks its
 * form: an escape for quotes, backslashes and bad bytes, the original bytes if IsPrint accepts it,
 * and a control or numeric escape otherwise.
 */
#include "pkg/platform/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "pkg/platform/utf8.h"

namespace korvane::platform {
namespace {

struct Range {
  uint32_t lo, hi;
};
// The search in IsPrint needs these sorted by lo and free of overlap, with hi included in the
// range.
constexpr Range kPrintable[] = {
#include "pkg/platform/unicode_print_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

// Highest digit first, padded with zeros: 0x1f with 4 digits gives "001f".
void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

}  // namespace

bool IsPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), static_cast<uint32_t>(cp),
                             [](uint32_t v, const Range& r) { return v < r.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return cp >= it->lo && cp <= it->hi;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    DecodedRune r = DecodeRune(s);
    // Size 1 marks a byte that does not decode; kRuneError written out in the text has a greater
    // size and is treated as an ordinary character.
    if (r.cp == kRuneError && r.size == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, r.size);
    s.remove_prefix(r.size);
    char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (IsPrint(c)) {
      out.append(raw);
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            AppendHex(out, c, 2);
          } else if (c < 0x10000) {
            out += "\\u";
            AppendHex(out, c, 4);
          } else {
            out += "\\U";
            AppendHex(out, c, 8);
          }
      }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace korvane::platform
