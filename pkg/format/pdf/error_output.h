// Bounds on what the runners keep and log of a child's error output. A small hostile PDF can make
// poppler, and so leafpress and korvane-html, print hundreds of megabytes of messages; the
// runners keep or pass on a bounded prefix of it and count the rest, while the texts that
// classify a failed document are still looked for in the whole stream as it passes.
//
// Both writers belong to the one thread that writes to them (a child-process copying thread);
// their results are read after that thread has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/io.h"

namespace korvane::format::pdf {

// Passes the first `limit` bytes written to it on to `dst` and drops the rest, counting it. A
// failed write of `dst` is returned; dropped bytes count as written.
class PrefixWriter : public platform::Writer {
 public:
  PrefixWriter(std::shared_ptr<platform::Writer> dst, uint64_t limit) : dst_(std::move(dst)), left_(limit) {}
  platform::IOResult Write(std::string_view p) override;

  uint64_t Dropped() const { return dropped_; }
  // True when the last byte passed on was a line feed, or none was passed on.
  bool AtLineStart() const { return at_line_start_; }

 private:
  std::shared_ptr<platform::Writer> dst_;
  uint64_t left_;
  uint64_t dropped_ = 0;
  bool at_line_start_ = true;
};

// Looks for fixed texts in everything written to it, wherever the pieces are cut. Keeps only the
// last bytes of the stream, fewer than the longest text.
class TextWatch : public platform::Writer {
 public:
  // REQUIRES: every text is non-empty; the views outlive the watch.
  explicit TextWatch(std::vector<std::string_view> texts);
  platform::IOResult Write(std::string_view p) override;

  // Whether texts[i] has come by.
  bool Seen(size_t i) const { return seen_[i]; }

 private:
  std::vector<std::string_view> texts_;
  std::vector<bool> seen_;
  size_t unseen_;
  size_t keep_;       // the longest text's length less one
  std::string tail_;  // the last keep_ bytes written (fewer at the start)
};

}  // namespace korvane::format::pdf
