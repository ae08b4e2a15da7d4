// The CSV record writer: fields separated by ",", records ended by a line feed alone, written
// through a buffer of 4096 bytes.
//
// A record is written field by field (`Field`) and ended with `EndRecord`, so that a row never
// has to be held whole. A field is quoted when it is not empty and it is exactly "\.", or holds
// '"', ',', CR or LF, or begins with a white-space character (decoded as UTF-8); inside quotes
// '"' is doubled and CR and LF stay as they are. Every other field is written unchanged.
//
// The buffer goes to the underlying writer in pieces of exactly 4096 bytes when it is full, and
// the rest on `Flush`. Errors are sticky: after a failed write nothing more is written and `err`
// (and `Flush`) report the failure. One thread uses a writer; `w` must outlive it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "pkg/platform/io.h"

namespace korvane::format::csv {

inline constexpr size_t kBufferSize = 4096;

// A Writer in front of another that passes data on only in full 4096-byte pieces and on Flush.
class bufferedWriter {
 public:
  explicit bufferedWriter(platform::Writer& w) : w_(w) {}
  void Write(std::string_view s);
  void WriteByte(char c) {
    if (n_ == kBufferSize) flushFull();
    buf_[n_++] = c;
  }
  platform::Error Flush();
  const platform::Error& err() const { return err_; }

  // Copies s behind the buffered bytes without making them part of the output yet, when it
  // fits into the buffer: the copy, followed by at least 16 readable bytes, or nullptr.
  char* Stage(std::string_view s) {
    if (s.size() > kBufferSize - n_) return nullptr;
    char* d = buf_ + n_;
    std::memcpy(d, s.data(), s.size());
    return d;
  }
  // Makes the n bytes staged last part of the output.
  void Commit(size_t n) { n_ += n; }

 private:
  void flushFull();

  platform::Writer& w_;
  // The buffer, and 16 bytes behind it that wide loads of staged bytes may touch.
  char buf_[kBufferSize + 16] = {};
  size_t n_ = 0;
  platform::Error err_;
};

class RecordWriter {
 public:
  explicit RecordWriter(platform::Writer& w) : buf_(w) {}
  // Appends a field to the current record.
  void Field(std::string_view field);
  // Ends the current record (an empty record is a line feed alone).
  void EndRecord();
  // The number of fields of the current record so far.
  size_t Fields() const { return fields_; }
  platform::Error Flush() { return buf_.Flush(); }
  const platform::Error& err() const { return buf_.err(); }

 private:
  bufferedWriter buf_;
  size_t fields_ = 0;
};

// True when `field` is written in double quotes.
bool fieldNeedsQuotes(std::string_view field);

}  // namespace korvane::format::csv
