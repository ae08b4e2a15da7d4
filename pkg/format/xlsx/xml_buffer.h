// XmlBuffer: the buffered writer of the SpreadsheetML parts. Text accumulates in a 64 KiB buffer
// that is handed to the current ZIP entry whenever it fills, so a part of any size costs a fixed
// amount of memory. Belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/format/xlsx/zip.h"

namespace korvane::format::xlsx {

// Appends `s` as XML character data or attribute value ('"' escaped too). Characters that XML 1.0
// cannot hold (controls other than tab and line feed, U+FFFE, U+FFFF) are written in the _xHHHH_
// form of SpreadsheetML, a literal "_xHHHH_" gets its underscore escaped so that readers give it
// back unchanged, and bytes that are not valid UTF-8 become U+FFFD.
void AppendEscaped(std::string& out, std::string_view s);

class XmlBuffer {
 public:
  explicit XmlBuffer(ZipWriter& zip) : zip_(zip) { buf_.reserve(kSize + 1024); }

  // Ends the current part (if any) and starts the part `name` with the XML declaration.
  void BeginPart(std::string_view name);
  // Hands out what is buffered.
  void Flush();

  XmlBuffer& raw(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kSize) Flush();
    return *this;
  }
  XmlBuffer& raw(char c) {
    buf_.push_back(c);
    return *this;
  }
  XmlBuffer& uint(uint64_t v);
  // Shortest decimal that reads back as the same double, never in exponent form.
  XmlBuffer& number(double v);
  // Escaped as AppendEscaped does.
  XmlBuffer& text(std::string_view s) {
    AppendEscaped(buf_, s);
    if (buf_.size() >= kSize) Flush();
    return *this;
  }
  // Column letters and row number, from 0 and 1: ("B", 3) for (1, 3).
  XmlBuffer& ref(uint64_t col, uint64_t row);
  // `n` empty text cells `<c r="REF" t="s"/>` in the columns from `col` on of row `row`: the
  // cells that a span covers, of which a row may hold thousands.
  XmlBuffer& emptyTextCells(uint64_t col, uint64_t n, uint64_t row);

 private:
  static constexpr size_t kSize = 64 * 1024;
  ZipWriter& zip_;
  std::string buf_;
};

}  // namespace korvane::format::xlsx
