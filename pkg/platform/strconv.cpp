/*
 * Reads integers from text. ScanInt takes the first integer after optional white space, with sign,
 * base prefix and underscores, and ignores what follows it; ParseDecimal wants the whole text to
 * be digits. Both reject bad input through their return value.
 */
#include "pkg/platform/strconv.h"

#include <string>

#include "pkg/platform/quote.h"

namespace korvane::platform {
namespace {

// The value of c as a digit of `base`, -1 when it is none.
int DigitValue(char c, int base) {
  int d = HexDigitValue(c);
  return d < base ? d : -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Result<int64_t> ScanInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  size_t tok_start = i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  bool prefixed = false;  // "0b", "0o", "0x", or a leading "0" (octal)
  bool zero_seen = false;
  if (i < s.size() && s[i] == '0') {
    zero_seen = true;
    ++i;
    if (i < s.size() && (s[i] == 'b' || s[i] == 'B')) {
      base = 2, prefixed = true, ++i;
    } else if (i < s.size() && (s[i] == 'o' || s[i] == 'O')) {
      base = 8, prefixed = true, ++i;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
      base = 16, prefixed = true, ++i;
    } else {
      // Digits are octal from here: "017" gives 15, and "09" stops before the 9 and gives 0.
      base = 8;
    }
  }
  // The run of digits of the base and underscores.
  size_t digits_start = i;
  while (i < s.size() && (s[i] == '_' || DigitValue(s[i], base) >= 0)) ++i;
  std::string_view run = s.substr(digits_start, i - digits_start);
  std::string_view token = s.substr(tok_start, i - tok_start);

  // A lone "0" leaves run empty and is still a number.
  if (!zero_seen && run.empty()) return Errorf("expected integer");

  // Underscores only between digits, or right after a base prefix (also the octal "0").
  bool prev_digit = zero_seen;  // "0_7" and "0x_1f" are fine
  uint64_t value = 0;
  bool any_digit = false;
  // A negative number may reach 2^63, one more than a positive one.
  const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (char c : run) {
    if (c == '_') {
      if (!prev_digit) return Errorf("invalid integer syntax: {}", Quote(token));
      prev_digit = false;
      continue;
    }
    prev_digit = true;
    any_digit = true;
    uint64_t d = static_cast<uint64_t>(DigitValue(c, base));
    // Tested before multiplying, so value cannot wrap. For a positive decimal with value
    // 922337203685477580, d = 7 gives a quotient of that same number and passes; d = 8 gives one
    // less and fails.
    if (value > (limit - d) / static_cast<uint64_t>(base)) return Errorf("integer out of range: {}", Quote(token));
    value = value * static_cast<uint64_t>(base) + d;
  }
  if (!run.empty() && run.back() == '_') return Errorf("invalid integer syntax: {}", Quote(token));
  if (prefixed && !any_digit) return Errorf("invalid integer syntax: {}", Quote(token));
  // Negated while unsigned, because 2^63 has no positive int64_t; the cast then gives the minimum.
  if (neg) return static_cast<int64_t>(0 - value);
  return static_cast<int64_t>(value);
}

std::optional<int64_t> ParseDecimal(std::string_view s, size_t max_digits) {
  // max_digits is what bounds v: with up to 18 digits it fits in an int64_t whatever they are.
  // Leading zeros count towards the length.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace korvane::platform
