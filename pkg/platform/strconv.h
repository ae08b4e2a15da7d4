// Number text: the integer scan (Go's fmt.Sscan into an int64), plain decimal numbers, and the
// value of a hexadecimal digit.
//
// The integer scan:
// Leading white space is skipped; an optional "+" or "-"; then "0b"/"0B" base 2, "0o"/"0O"
// base 8, "0x"/"0X" base 16, a "0" followed by more digits base 8, otherwise decimal. Single
// underscores may stand between digits and after a base prefix. The digits end at the first
// character that is not a digit of the base; everything after them is ignored ("2abc" is 2,
// "08" is 0, "010" is 8).
//
// Failures: no digit ("expected integer"; also for an empty or blank text), a misplaced
// underscore or a prefix without digits ("invalid integer syntax: %q"), a value beyond int64
// ("integer out of range: %q").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::platform {

Result<int64_t> ScanInt(std::string_view text);

// The value of `s` when it is one to `max_digits` decimal digits and nothing else (no sign, no
// blanks); nullopt otherwise. REQUIRES: max_digits <= 18, so that every value fits.
std::optional<int64_t> ParseDecimal(std::string_view s, size_t max_digits = 18);

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace korvane::platform
