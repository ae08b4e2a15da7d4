// The text form of a span of time (Go's time.Duration.String): "1h2m3.5s", "2m0s", "1.5s",
// "1.5ms", "250µs", "42ns", "0s", with a leading "-" for negative spans. Units below the
// largest one present are always written from seconds down; the smallest unit carries the
// remaining fraction, at most nine digits, trailing zeros dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane::platform {

std::string FormatDuration(int64_t nanoseconds);

inline std::string FormatDuration(std::chrono::nanoseconds d) { return FormatDuration(d.count()); }

}  // namespace korvane::platform
