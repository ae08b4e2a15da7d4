// The integer scan (Go's fmt.Sscan into an int64).
//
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
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::platform {

Result<int64_t> ScanInt(std::string_view text);

}  // namespace korvane::platform
