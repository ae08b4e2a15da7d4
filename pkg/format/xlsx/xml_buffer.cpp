#include "pkg/format/xlsx/xml_buffer.h"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "pkg/format/xlsx/workbook.h"
#include "pkg/platform/utf8.h"

namespace korvane::format::xlsx {

void XmlBuffer::BeginPart(std::string_view name) {
  Flush();
  zip_.BeginEntry(name);
  raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlBuffer::Flush() {
  zip_.Write(buf_);
  buf_.reserve(kSize + 1024);
}

XmlBuffer& XmlBuffer::uint(uint64_t v) {
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, v);
  (void)ec;
  buf_.append(tmp, end);
  return *this;
}

XmlBuffer& XmlBuffer::number(double v) {
  AppendFloat(buf_, v);
  if (buf_.size() >= kSize) Flush();
  return *this;
}

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A literal "_xHHHH_" that a reader would take for an escape.
bool looksEscaped(std::string_view s, size_t i) {
  if (s.size() - i < 7 || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = 2; k < 6; ++k) {
    if (!isHex(s[i + k])) return false;
  }
  return true;
}

}  // namespace

void AppendEscaped(std::string& buf_, std::string_view s) {
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::string_view rep;
    size_t len = 1;
    char esc[8];
    if (c >= 0x80) {
      auto r = platform::DecodeRune(s.substr(i));
      len = r.size;
      if (r.cp == platform::kRuneError && r.size == 1) {
        rep = "\xEF\xBF\xBD";
      } else if (r.cp == 0xFFFE || r.cp == 0xFFFF) {
        rep = r.cp == 0xFFFE ? "_xFFFE_" : "_xFFFF_";
      } else {
        i += len;
        continue;
      }
    } else if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_') {
      ++i;
      continue;
    } else if (c == '&') {
      rep = "&amp;";
    } else if (c == '<') {
      rep = "&lt;";
    } else if (c == '>') {
      rep = "&gt;";
    } else if (c == '"') {
      rep = "&quot;";
    } else if (c == '_') {
      if (!looksEscaped(s, i)) {
        ++i;
        continue;
      }
      rep = "_x005F_";
    } else if (c == '\t' || c == '\n') {
      ++i;
      continue;
    } else {
      auto r = fmt::format_to_n(esc, sizeof esc, "_x{:04X}_", c);
      rep = std::string_view(esc, r.size);
    }
    buf_.append(s.substr(plain, i - plain));
    buf_.append(rep);
    i += len;
    plain = i;
  }
  buf_.append(s.substr(plain));
}

namespace {

// The column letters of `col` (from 0) at the end of `out`, most significant first; returns
// their number.
size_t columnLetters(uint64_t col, char (&out)[16]) {
  size_t n = 0;
  for (uint64_t c = col + 1; c > 0; c = (c - 1) / 26) out[15 - n++] = static_cast<char>('A' + (c - 1) % 26);
  return n;
}

}  // namespace

XmlBuffer& XmlBuffer::ref(uint64_t col, uint64_t row) {
  char letters[16];
  size_t n = columnLetters(col, letters);
  buf_.append(letters + 16 - n, n);
  return uint(row);
}

XmlBuffer& XmlBuffer::emptyTextCells(uint64_t col, uint64_t n, uint64_t row) {
  if (n == 0) return *this;
  char letters[16];
  size_t len = columnLetters(col, letters);
  char rowText[24];
  size_t rowLen = static_cast<size_t>(std::to_chars(rowText, rowText + sizeof rowText, row).ptr - rowText);
  char cell[64];
  for (uint64_t k = 0; k < n; ++k) {
    char* p = cell;
    std::memcpy(p, "<c r=\"", 6);
    p += 6;
    std::memcpy(p, letters + 16 - len, len);
    p += len;
    std::memcpy(p, rowText, rowLen);
    p += rowLen;
    std::memcpy(p, "\" t=\"s\"/>", 9);
    p += 9;
    buf_.append(cell, static_cast<size_t>(p - cell));
    // The next column: the letters count up in base 26 with digits A to Z.
    size_t i = 15;
    while (letters[i] == 'Z' && i > 16 - len) letters[i--] = 'A';
    if (letters[i] == 'Z') {
      letters[i] = 'A';
      letters[15 - len++] = 'A';
    } else {
      ++letters[i];
    }
    if (buf_.size() >= kSize) Flush();
  }
  return *this;
}

}  // namespace korvane::format::xlsx
