/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. DecodeRune takes
 * the sequence length from the lead byte, then checks the continuation bytes and the resulting
 * value. DecodeLastRune looks for a start position near the end and hands the rest to DecodeRune.
 * AppendRune is the inverse for valid code points.
 */
#include "pkg/platform/utf8.h"

namespace korvane::platform {

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  // char may be signed; without the cast a byte such as 0xC3 could compare below 0x80 and pass for
  // ASCII.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 are left out because they could encode nothing above 0x7F, so this branch
  // needs no overlong check.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (b(1) & 0x3F)), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    char32_t cp = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // E0 80 AF assembles to 0x2F, which fits in one byte, so it is refused here although its bytes
    // are well formed.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {kRuneError, 1};
    return {cp, 3};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    char32_t cp = ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return {kRuneError, 1};
    return {cp, 4};
  }
  return {kRuneError, 1};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  // A sequence is at most 4 bytes: find the last lead byte within them.
  size_t end = s.size();
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune r = DecodeRune(s.substr(start));
  // With C3 A9 80 the search stops at C3, whose sequence covers two of the three bytes, so the
  // stray 80 is reported alone with size 1.
  if (start + r.size != end) return {kRuneError, 1};
  return r;
}

void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace korvane::platform
