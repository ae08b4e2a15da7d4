// Readers that hand a fixed text out in pieces of at most `piece` bytes and then report `end`
// (ErrEOF unless given), so that tests (and fuzz targets) can cut input at every place a real
// stream might. Header-only and free of GoogleTest.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>

#include "pkg/platform/io.h"

namespace korvane::testing {

class PieceReader : public platform::Reader {
 public:
  PieceReader(std::string text, size_t piece, platform::Error end = platform::ErrEOF)
      : text_(std::move(text)), piece_(std::max<size_t>(piece, 1)), end_(std::move(end)) {}
  platform::IOResult Read(std::span<char> p) override {
    if (pos_ == text_.size()) return {0, end_};
    size_t n = std::min({p.size(), piece_, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, n, p.data());
    pos_ += n;
    return {n, {}};
  }
  // The bytes handed out so far.
  size_t Consumed() const { return pos_; }

 private:
  std::string text_;
  size_t piece_;
  platform::Error end_;
  size_t pos_ = 0;
};

// A PieceReader that can be closed: Close returns `close_result` and counts its calls (from
// any thread).
class PieceReadCloser : public platform::ReadCloser {
 public:
  PieceReadCloser(std::string text, size_t piece, platform::Error end = platform::ErrEOF,
                  platform::Error close_result = {})
      : r_(std::move(text), piece, std::move(end)), close_result_(std::move(close_result)) {}
  platform::IOResult Read(std::span<char> p) override { return r_.Read(p); }
  platform::Error Close() override {
    ++closes_;
    return close_result_;
  }
  int Closes() const { return closes_.load(); }

 private:
  PieceReader r_;
  platform::Error close_result_;
  std::atomic<int> closes_{0};
};

}  // namespace korvane::testing
