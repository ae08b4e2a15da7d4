#include "pkg/platform/url/url.h"

#include "pkg/platform/quote.h"
#include "pkg/platform/strconv.h"

namespace korvane::platform::url {

std::string Values::Get(const std::string& key) const {
  auto it = m_.find(key);
  if (it == m_.end() || it->second.empty()) return "";
  return it->second.front();
}

const std::vector<std::string>* Values::Find(const std::string& key) const {
  auto it = m_.find(key);
  return it == m_.end() ? nullptr : &it->second;
}

namespace {

Result<std::string> unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else if (c == '%') {
      int hi = i + 2 < s.size() ? HexDigitValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexDigitValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return Errorf("invalid URL escape {}", Quote(s.substr(i, 3)));
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, true); }

Result<std::string> PathUnescape(std::string_view s) { return unescape(s, false); }

ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery res;
  auto fail = [&](Error e) {
    if (!res.err) res.err = std::move(e);
  };
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.find(';') != std::string_view::npos) {
      fail(NewError("invalid semicolon separator in query"));
      continue;
    }
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view rawKey = piece.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    auto key = QueryUnescape(rawKey);
    if (!key) {
      fail(key.error());
      continue;
    }
    auto value = QueryUnescape(rawValue);
    if (!value) {
      fail(value.error());
      continue;
    }
    res.values.Add(std::move(*key), std::move(*value));
  }
  return res;
}

}  // namespace korvane::platform::url
