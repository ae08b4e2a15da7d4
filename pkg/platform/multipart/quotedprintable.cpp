#include "pkg/platform/multipart/quotedprintable.h"

#include <fmt/format.h>

#include "pkg/platform/multipart/chars.h"


namespace korvane::platform::multipart {
namespace {

constexpr size_t kMaxLine = 64 * 1024;

bool IsDiscardSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Takes the next raw line (up to and including "\n", or what is left at the end) from the
// source and prepares it: trailing white space removed, a soft break dropped, the line end
// put back otherwise.
Error QuotedPrintableReader::NextLine() {
  size_t nl;
  while ((nl = in_.find('\n')) == std::string::npos && !srcDone_) {
    if (in_.size() > kMaxLine) return NewError("quotedprintable: line too long");
    char buf[4096];
    auto [n, err] = src_.Read(std::span<char>(buf, sizeof buf));
    in_.append(buf, n);
    if (err) {
      srcDone_ = true;
      srcErr_ = err;
    }
  }
  std::string whole;
  if (nl == std::string::npos) {
    whole.swap(in_);
    err_ = srcErr_;
  } else {
    whole = in_.substr(0, nl + 1);
    in_.erase(0, nl + 1);
  }

  const bool hasLF = !whole.empty() && whole.back() == '\n';
  const bool hasCRLF = whole.size() >= 2 && whole.compare(whole.size() - 2, 2, "\r\n") == 0;
  size_t end = whole.size();
  while (end > 0 && IsDiscardSpace(whole[end - 1])) end--;
  line_ = whole.substr(0, end);
  pos_ = 0;
  if (!line_.empty() && line_.back() == '=') {
    // A soft line break, also with white space behind it and at the very end of the input.
    line_.pop_back();
  } else if (hasLF) {
    line_ += hasCRLF ? "\r\n" : "\n";
  }
  return {};
}

IOResult QuotedPrintableReader::Read(std::span<char> p) {
  size_t n = 0;
  while (n < p.size()) {
    if (pos_ >= line_.size()) {
      if (err_) return {n, err_};
      if (srcDone_ && in_.empty()) {
        err_ = srcErr_;
        return {n, err_};
      }
      if (Error err = NextLine()) {
        err_ = err;
        return {n, err};
      }
      continue;
    }
    char b = line_[pos_];
    unsigned char u = static_cast<unsigned char>(b);
    if (b == '=') {
      size_t left = line_.size() - pos_ - 1;  // bytes after the "="
      Error bad;
      int hi = left >= 2 ? HexVal(line_[pos_ + 1]) : -1, lo = left >= 2 ? HexVal(line_[pos_ + 2]) : -1;
      if (left < 2) {
        bad = ErrUnexpectedEOF;
      } else if (hi < 0 || lo < 0) {
        bad = Errorf("quotedprintable: invalid hex byte 0x{:02x}", static_cast<unsigned char>(line_[pos_ + (hi < 0 ? 1 : 2)]));
      } else {
        b = static_cast<char>(hi * 16 + lo);
        pos_ += 2;
      }
      if (bad) {
        // Not an escape and not at the line end: a literal "=".
        if (left == 0 || line_[pos_ + 1] == '\r' || line_[pos_ + 1] == '\n') {
          err_ = bad;
          return {n, err_};
        }
      }
    } else if (b != '\t' && b != '\r' && b != '\n' && u < 0x80 && (u < ' ' || u > '~')) {
      err_ = Errorf("quotedprintable: invalid unescaped byte 0x{:02x} in body", u);
      return {n, err_};
    }
    p[n++] = b;
    pos_++;
  }
  return {n, {}};
}

}  // namespace korvane::platform::multipart
