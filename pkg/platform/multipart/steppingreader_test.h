// A test source that hands out its text `step` bytes at a time, so that boundaries, escapes
// and line ends fall across reads. For tests only.
#pragma once

#include <algorithm>
#include <string>

#include "pkg/platform/io.h"

namespace korvane::platform::multipart {

class SteppingReader : public platform::Reader {
 public:
  SteppingReader(std::string s, size_t step) : s_(std::move(s)), step_(step) {}
  IOResult Read(std::span<char> p) override {
    if (pos_ >= s_.size()) return {0, ErrEOF};
    size_t n = std::min({p.size(), step_, s_.size() - pos_});
    s_.copy(p.data(), n, pos_);
    pos_ += n;
    return {n, {}};
  }
  size_t consumed() const { return pos_; }

 private:
  std::string s_;
  size_t step_;
  size_t pos_ = 0;
};

}  // namespace korvane::platform::multipart
