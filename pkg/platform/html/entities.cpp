#include "pkg/platform/html/entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "pkg/platform/strconv.h"
#include "pkg/platform/utf8.h"

namespace korvane::platform::html {

namespace {

struct Entity {
  std::string_view name;
  std::string_view value;
};

constexpr Entity kEntities[] = {
#include "pkg/platform/html/entities_table.inc"
};

// The longest name in the table, its ";" included.
constexpr size_t kMaxEntityName = 32;

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Code points that a numeric reference to 0x80..0x9F stands for (windows-1252); 0 keeps the
// number as it is.
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Decodes a numeric reference; s starts after "&#". Returns the bytes consumed after "&#", or 0
// when no digit follows (the text then stays as written).
size_t decodeNumeric(std::string& out, std::string_view s) {
  size_t i = 0;
  bool hex = false;
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  size_t digits_start = i;
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigitValue(s[i]) : (isDigit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) value = 0x110000;  // saturate: stays out of range
  }
  if (i == digits_start) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  char32_t cp = value;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = kRuneError;
  } else if (cp >= 0x80 && cp <= 0x9F && kC1Replacements[cp - 0x80] != 0) {
    cp = kC1Replacements[cp - 0x80];
  }
  AppendRune(out, cp);
  return i;
}

// Decodes a named reference; s starts after "&". Returns the bytes consumed after "&", or 0 when
// the text stays as written.
size_t decodeNamed(std::string& out, std::string_view s, bool in_attr) {
  size_t run = 0;
  while (run < s.size() && run < kMaxEntityName && isAlnum(s[run])) ++run;
  if (run == 0) return 0;
  // The longest name that the text begins with: the whole run with its ";", then ever shorter
  // prefixes (only legacy names lack the ";").
  if (run < s.size() && s[run] == ';') {
    auto v = LookupEntity(s.substr(0, run + 1));
    if (!v.empty()) {
      out.append(v);
      return run + 1;
    }
  }
  for (size_t n = run; n > 0; --n) {
    auto v = LookupEntity(s.substr(0, n));
    if (v.empty()) continue;
    if (in_attr && n < s.size() && (s[n] == '=' || isAlnum(s[n]))) return 0;
    out.append(v);
    return n;
  }
  return 0;
}

}  // namespace

namespace {

constexpr std::string_view searchEntity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it != std::end(kEntities) && it->name == name) return it->value;
  return {};
}

// The most frequent references, answered without the search; their values are the table's.
constexpr Entity kFrequent[] = {{"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"nbsp;", "\xc2\xa0"}};
static_assert(searchEntity("amp;") == "&" && searchEntity("lt;") == "<" && searchEntity("gt;") == ">" &&
              searchEntity("quot;") == "\"" && searchEntity("nbsp;") == "\xc2\xa0");

}  // namespace

std::string_view LookupEntity(std::string_view name) {
  for (const Entity& e : kFrequent) {
    if (e.name == name) return e.value;
  }
  return searchEntity(name);
}

bool NeedsDecoding(std::string_view s, bool refs, bool replace_nul) {
  for (char c : s) {
    if (c == '\r' || (refs && c == '&') || (replace_nul && c == '\0')) return true;
  }
  return false;
}

void AppendDecoded(std::string& out, std::string_view s, bool refs, bool in_attr, bool replace_nul) {
  size_t i = 0;
  while (i < s.size()) {
    // Copy the plain run up to the next byte that needs attention.
    size_t j = i;
    while (j < s.size() && s[j] != '\r' && !(refs && s[j] == '&') && !(replace_nul && s[j] == '\0')) ++j;
    out.append(s.substr(i, j - i));
    if (j == s.size()) return;
    i = j;
    char c = s[i++];
    if (c == '\r') {
      if (i < s.size() && s[i] == '\n') ++i;
      out.push_back('\n');
    } else if (c == '\0') {
      AppendRune(out, kRuneError);
    } else {  // '&'
      size_t n = 0;
      if (i < s.size() && s[i] == '#') {
        n = decodeNumeric(out, s.substr(i + 1));
        if (n > 0) ++n;  // the '#'
      } else {
        n = decodeNamed(out, s.substr(i), in_attr);
      }
      if (n == 0) out.push_back('&');
      i += n;
    }
  }
}

}  // namespace korvane::platform::html
