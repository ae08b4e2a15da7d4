/*
 * Parses a media type or disposition in two passes. The Consume functions cut pieces off the front
 * of a string_view, so the view itself is the parse position. The first pass checks the type and
 * collects the parameters, setting names with a "*" aside; the second decodes and joins those once
 * all are known, so their order in the input does not matter.
 */
#include "pkg/platform/multipart/mediatype.h"

#include <fmt/format.h>

#include "pkg/platform/multipart/chars.h"
#include "pkg/platform/url/url.h"

namespace korvane::platform::multipart {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits the leading token off v.
std::string_view ConsumeToken(std::string_view& v) {
  size_t i = 0;
  while (i < v.size() && IsTokenChar(v[i])) i++;
  std::string_view tok = v.substr(0, i);
  v.remove_prefix(i);
  return tok;
}

// A token or a quoted string at the front of v; false (v unchanged) when there is none.
bool ConsumeValue(std::string_view& v, std::string* out) {
  if (v.empty()) return false;
  if (v[0] != '"') {
    std::string_view tok = ConsumeToken(v);
    *out = std::string(tok);
    return !tok.empty();
  }
  std::string buf;
  // Starts behind the opening quote. v moves only once the closing quote is found, so a failed
  // value leaves it as it was.
  for (size_t i = 1; i < v.size(); i++) {
    char c = v[i];
    if (c == '"') {
      v.remove_prefix(i + 1);
      *out = std::move(buf);
      return true;
    }
    // Only an escape of a special character is an escape; "C:\dev\x.pdf" keeps its backslashes.
    if (c == '\\' && i + 1 < v.size() && IsTSpecial(v[i + 1])) {
      buf += v[++i];
      continue;
    }
    if (c == '\r' || c == '\n') return false;
    buf += c;
  }
  return false;  // no closing quote
}

// "; name=value" at the front of v.
bool ConsumeParam(std::string_view& v, std::string* name, std::string* value) {
  // Works on a copy and moves v only on success: ParseMediaType looks at the unchanged rest to
  // tell a trailing semicolon from a malformed parameter.
  std::string_view rest = TrimLeft(v);
  if (rest.empty() || rest[0] != ';') return false;
  rest = TrimLeft(rest.substr(1));
  std::string_view n = ConsumeToken(rest);
  if (n.empty()) return false;
  rest = TrimLeft(rest);
  if (rest.empty() || rest[0] != '=') return false;
  rest = TrimLeft(rest.substr(1));
  if (!ConsumeValue(rest, value)) return false;
  *name = Lower(n);
  v = rest;
  return true;
}

bool PercentUnescape(std::string_view s, std::string* out) {
  auto text = url::PathUnescape(s);
  if (!text) return false;
  *out = std::move(*text);
  return true;
}

// charset'language'percent-encoded-text
bool Decode2231(std::string_view v, std::string* out) {
  // In "utf-8''%e2%82%ac" the quotes are at 5 and 6, so the text starts at 7. The language between
  // them is ignored.
  size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return false;
  size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  std::string charset = Lower(v.substr(0, q1));
  if (charset != "us-ascii" && charset != "utf-8") return false;
  return PercentUnescape(v.substr(q2 + 1), out);
}

Error CheckType(std::string_view t) {
  if (t.empty()) return NewError("mime: no media type");
  std::string_view rest = t;
  if (ConsumeToken(rest).empty()) return NewError("mime: no media type");
  // A lone token such as "form-data" is enough, as dispositions have no subtype.
  if (rest.empty()) return {};
  if (rest[0] != '/') return NewError("mime: expected slash after first token");
  rest.remove_prefix(1);
  if (ConsumeToken(rest).empty()) return NewError("mime: expected token after slash");
  if (!rest.empty()) return NewError("mime: unexpected content after media subtype");
  return {};
}

}  // namespace

Result<MediaType> ParseMediaType(std::string_view v) {
  // Without a semicolon substr takes the whole input, and the parameter loop finds nothing left.
  size_t semi = v.find(';');
  std::string_view base = v.substr(0, semi);
  MediaType mt;
  mt.type = Lower(Trim(base));
  if (Error err = CheckType(mt.type)) return err;
  v.remove_prefix(base.size());

  // Parameters with a "*" in the name, by base name, then by full name.
  std::map<std::string, std::map<std::string, std::string>> starred;
  while (!v.empty()) {
    v = TrimLeft(v);
    if (v.empty()) break;
    std::string name, value;
    if (!ConsumeParam(v, &name, &value)) {
      if (Trim(v) == ";") break;  // a trailing semicolon
      return NewError("mime: invalid media parameter");
    }
    auto* pmap = &mt.params;
    // "filename*0*" is filed under "filename" with its full name as the inner key, which the
    // second pass looks up.
    if (size_t star = name.find('*'); star != std::string::npos) pmap = &starred[name.substr(0, star)];
    auto [it, fresh] = pmap->emplace(name, value);
    // A repeated name with the same value is harmless: "a=1; a=1" passes, "a=1; a=2" does not.
    if (!fresh && it->second != value) return NewError("mime: duplicate parameter name");
  }

  for (const auto& [key, pieces] : starred) {
    // A single "name*" wins over numbered pieces, and over a plain "name" if it decodes; otherwise
    // a plain value stays.
    if (auto single = pieces.find(key + "*"); single != pieces.end()) {
      std::string dec;
      if (Decode2231(single->second, &dec)) mt.params[key] = dec;
      continue;
    }
    std::string joined;
    bool valid = false;
    // Pieces are joined by number from 0 up to the first gap: with *0, *1 and *3 the last is
    // ignored.
    for (int n = 0;; n++) {
      std::string simple = fmt::format("{}*{}", key, n);
      if (auto it = pieces.find(simple); it != pieces.end()) {
        valid = true;
        joined += it->second;
        continue;
      }
      auto it = pieces.find(simple + "*");
      if (it == pieces.end()) break;
      valid = true;
      std::string dec;
      // Only piece 0 carries the charset and language; later starred pieces are just
      // percent-encoded.
      if (n == 0 ? Decode2231(it->second, &dec) : PercentUnescape(it->second, &dec)) joined += dec;
    }
    if (valid) mt.params[key] = joined;
  }
  return mt;
}

}  // namespace korvane::platform::multipart
