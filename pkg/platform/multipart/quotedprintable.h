// A decoder of quoted-printable text (RFC 2045 section 6.7) over a Reader.
//
// Beyond the RFC, as mail and form clients need: "=" followed by a bare line feed, by white
// space or by the end of the input is a soft line break too; a CR or LF not preceded by "="
// passes through; "=" not followed by two hex digits (and not at a line end) is a literal "=";
// lower-case hex digits and bytes of 0x80 and above are accepted. Trailing white space of a
// line is removed. Lines are limited to 64 KiB.
// The source is not owned and must outlive the decoder. Single-threaded.
#pragma once

#include <string>

#include "pkg/platform/io.h"

namespace korvane::platform::multipart {

class QuotedPrintableReader : public platform::Reader {
 public:
  explicit QuotedPrintableReader(platform::Reader& src) : src_(src) {}
  IOResult Read(std::span<char> p) override;

 private:
  Error NextLine();

  platform::Reader& src_;
  std::string in_;    // bytes read from src_; those from in_pos_ on are not yet split into lines
  size_t in_pos_ = 0;
  bool src_done_ = false;
  Error src_err_;      // the source's end (ErrEOF) or failure, once seen
  std::string line_;  // the current line, trimmed and with its line end restored
  size_t pos_ = 0;    // next byte of line_
  Error err_;         // reported once line_ is used up
};

}  // namespace korvane::platform::multipart
