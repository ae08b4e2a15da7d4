#include "pkg/platform/multipart/quotedprintable.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "pkg/platform/strconv.h"

namespace korvane::platform::multipart {
namespace {

constexpr size_t kMaxLine = 64 * 1024;

bool PassesThrough(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= ' ' && u <= '~' && c != '=') || u >= 0x80 || c == '\t' || c == '\r' || c == '\n';
}

bool IsDiscardSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Takes the next raw line (up to and including "\n", or what is left at the end) from the
// source and prepares it: trailing white space removed, a soft break dropped, the line end
// put back otherwise.
Error QuotedPrintableReader::NextLine() {
  size_t nl;
  while ((nl = in_.find('\n', in_pos_)) == std::string::npos && !src_done_) {
    in_.erase(0, in_pos_);
    in_pos_ = 0;
    if (in_.size() > kMaxLine) return NewError("quotedprintable: line too long");
    size_t old = in_.size();
    in_.resize(old + 16384);
    auto [n, err] = src_.Read(std::span<char>(in_.data() + old, 16384));
    in_.resize(old + n);
    if (err) {
      src_done_ = true;
      src_err_ = err;
    }
  }
  size_t stop = nl == std::string::npos ? in_.size() : nl + 1;
  std::string_view whole = std::string_view(in_).substr(in_pos_, stop - in_pos_);
  if (nl == std::string::npos) err_ = src_err_;

  const bool hasLF = !whole.empty() && whole.back() == '\n';
  const bool hasCRLF = whole.size() >= 2 && whole.substr(whole.size() - 2) == "\r\n";
  size_t end = whole.size();
  while (end > 0 && IsDiscardSpace(whole[end - 1])) end--;
  line_.assign(whole.substr(0, end));
  pos_ = 0;
  in_pos_ = stop;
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
      if (src_done_ && in_pos_ >= in_.size()) {
        err_ = src_err_;
        return {n, err_};
      }
      if (Error err = NextLine()) {
        err_ = err;
        return {n, err};
      }
      continue;
    }
    // Bytes that pass through unchanged go out as one run.
    size_t run = 0;
    const size_t most = std::min(p.size() - n, line_.size() - pos_);
    while (run < most && PassesThrough(line_[pos_ + run])) run++;
    if (run > 0) {
      std::memcpy(p.data() + n, line_.data() + pos_, run);
      n += run;
      pos_ += run;
      continue;
    }
    char b = line_[pos_];
    unsigned char u = static_cast<unsigned char>(b);
    if (b == '=') {
      size_t left = line_.size() - pos_ - 1;  // bytes after the "="
      Error bad;
      int hi = left >= 2 ? HexDigitValue(line_[pos_ + 1]) : -1, lo = left >= 2 ? HexDigitValue(line_[pos_ + 2]) : -1;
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
