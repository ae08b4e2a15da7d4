// ChunkReader: a Reader over a fixed text that hands it out in pieces of at most `chunk` bytes and
// then reports `end` (ErrEOF unless given). Tests and the fuzz target use it to cut input at
// every place a real stream might.
#pragma once

#include <algorithm>
#include <string>

#include "pkg/platform/io.h"

namespace korvane::platform::html {

class ChunkReader : public Reader {
 public:
  ChunkReader(std::string s, size_t chunk, Error end = ErrEOF)
      : s_(std::move(s)), chunk_(std::max<size_t>(chunk, 1)), end_(std::move(end)) {}
  IOResult Read(std::span<char> p) override {
    if (pos_ == s_.size()) return {0, end_};
    size_t n = std::min({p.size(), chunk_, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, n, p.data());
    pos_ += n;
    return {n, {}};
  }

 private:
  std::string s_;
  size_t pos_ = 0;
  size_t chunk_;
  Error end_;
};

}  // namespace korvane::platform::html
