#include "pkg/platform/duration.h"

#include <string_view>

namespace korvane::platform {

namespace {

constexpr uint64_t kMicrosecond = 1000;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;

// The buffer is filled from its end; `w` is the index of the first byte written.
struct Back {
  char buf[32];
  int w = sizeof buf;
  void put(char c) { buf[--w] = c; }
  void put(std::string_view s) {
    for (size_t i = s.size(); i > 0; --i) put(s[i - 1]);
  }
  // Writes the `prec` lowest decimal digits of v as a fraction (".5"), leaving out trailing
  // zeros and the point when all are zero; returns v without those digits.
  uint64_t frac(uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      char digit = static_cast<char>(v % 10);
      print = print || digit != 0;
      if (print) put(static_cast<char>('0' + digit));
      v /= 10;
    }
    if (print) put('.');
    return v;
  }
  void integer(uint64_t v) {
    if (v == 0) {
      put('0');
      return;
    }
    while (v > 0) {
      put(static_cast<char>('0' + v % 10));
      v /= 10;
    }
  }
};

}  // namespace

std::string FormatDuration(int64_t d) {
  Back b;
  bool neg = d < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  if (u < kSecond) {
    b.put('s');
    int prec;
    if (u == 0) {
      b.put('0');
      return std::string(b.buf + b.w, sizeof b.buf - b.w);
    } else if (u < kMicrosecond) {
      prec = 0;
      b.put('n');
    } else if (u < kMillisecond) {
      prec = 3;
      b.put("\xC2\xB5");  // µ
    } else {
      prec = 6;
      b.put('m');
    }
    u = b.frac(u, prec);
    b.integer(u);
  } else {
    b.put('s');
    u = b.frac(u, 9);
    b.integer(u % 60);
    u /= 60;
    if (u > 0) {
      b.put('m');
      b.integer(u % 60);
      u /= 60;
      if (u > 0) {
        b.put('h');
        b.integer(u);
      }
    }
  }
  if (neg) b.put('-');
  return std::string(b.buf + b.w, sizeof b.buf - b.w);
}

}  // namespace korvane::platform
