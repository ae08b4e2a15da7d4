#include "pkg/platform/tls/pem.h"

#include <array>
#include <cstdint>

namespace korvane::platform::pem {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first line of `s` without its line feed and trailing blanks, and what follows it.
std::pair<std::string_view, std::string_view> GetLine(std::string_view s) {
  size_t nl = s.find('\n');
  std::string_view line = s.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return {line, rest};
}

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// Standard base64 with padding; false for any other character or a misplaced "=".
bool DecodeBase64(std::string_view in, std::string& out) {
  if (in.size() % 4 != 0) return false;
  out.clear();
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int pad = 0;
    if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      if (j >= 4 - static_cast<size_t>(pad)) {
        v <<= 6;
        continue;
      }
      int8_t d = kDecode[static_cast<unsigned char>(in[i + j])];
      if (d < 0) return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return true;
}

void EncodeBase64Lines(std::string_view in, std::string& out) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t col = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (++col == 64) {
      out.push_back('\n');
      col = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    put(alphabet[v & 63]);
  }
  if (size_t left = in.size() - i; left > 0) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(left == 2 ? alphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  if (col != 0) out.push_back('\n');
}

// Parses the block whose begin line's label was read; `s` starts after the begin line.
// Returns the rest after the end line, or nothing when the block is not well formed.
std::optional<std::string_view> ParseBody(std::string_view s, Block& b) {
  // RFC 1421 headers: "Key: value" lines, then a blank line.
  for (;;) {
    auto [line, rest] = GetLine(s);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.starts_with(kDashes)) break;
    b.Headers.emplace_back(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
    s = rest;
    if (s.empty()) return std::nullopt;
  }
  if (!b.Headers.empty()) {
    auto [line, rest] = GetLine(s);
    if (TrimBlanks(line).empty()) s = rest;
  }
  std::string base64;
  for (;;) {
    if (s.empty()) return std::nullopt;
    auto [line, rest] = GetLine(s);
    s = rest;
    if (line.starts_with(kEnd)) {
      std::string_view label = line.substr(kEnd.size());
      if (!label.ends_with(kDashes) || label.substr(0, label.size() - kDashes.size()) != b.Type) return std::nullopt;
      if (!DecodeBase64(base64, b.Bytes)) return std::nullopt;
      return s;
    }
    for (char c : line) {
      if (!IsBlank(c)) base64.push_back(c);
    }
  }
}

}  // namespace

Decoded Decode(std::string_view data) {
  std::string_view s = data;
  for (;;) {
    size_t at = 0;
    if (!s.starts_with(kBegin)) {
      at = s.find("\n-----BEGIN ");
      if (at == std::string_view::npos) return {std::nullopt, data};
      ++at;
    }
    auto [line, rest] = GetLine(s.substr(at + kBegin.size()));
    // A failed block leaves the search right after its begin line.
    s = rest;
    if (!line.ends_with(kDashes)) continue;
    Block b;
    b.Type = std::string(line.substr(0, line.size() - kDashes.size()));
    if (auto after = ParseBody(rest, b)) return {std::move(b), *after};
  }
}

std::string Encode(const Block& b) {
  std::string out;
  out.reserve(b.Bytes.size() * 4 / 3 + b.Bytes.size() / 48 + 64 + 2 * b.Type.size());
  out.append(kBegin).append(b.Type).append(kDashes).push_back('\n');
  for (const auto& [k, v] : b.Headers) out.append(k).append(": ").append(v).push_back('\n');
  if (!b.Headers.empty()) out.push_back('\n');
  EncodeBase64Lines(b.Bytes, out);
  out.append(kEnd).append(b.Type).append(kDashes).push_back('\n');
  return out;
}

}  // namespace korvane::platform::pem
