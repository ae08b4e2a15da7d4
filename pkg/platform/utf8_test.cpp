/*
 * Checks decoding from both ends of a string, and that decoding undoes encoding. One table drives
 * DecodeRune and, with an "x" put in front, DecodeLastRune; the second test feeds AppendRune's
 * output back to DecodeRune.
 */
#include "pkg/platform/utf8.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(UTF8, DecodeFirstAndLast) {
  struct Case {
    std::string in;
    char32_t cp;  // of the first sequence
    size_t size;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"", kRuneError, 0},
      {"\xC0\xAF", kRuneError, 1},          // overlong "/"
      {"\xE0\x80\xAF", kRuneError, 1},      // overlong
      {"\xED\xA0\x80", kRuneError, 1},      // surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1},  // beyond U+10FFFF
      {"\xE2\x82", kRuneError, 1},          // cut short
      {"\x80", kRuneError, 1},              // a continuation byte alone
  };
  for (const auto& c : cases) {
    DecodedRune r = DecodeRune(c.in);
    EXPECT_EQ(r.cp, c.cp) << c.in;
    EXPECT_EQ(r.size, c.size) << c.in;
    // Behind other text, the same sequence is the last one.
    DecodedRune last = DecodeLastRune("x" + c.in);
    // Where the first sequence covers just part of the input, such as size 1 of the two bytes E2
    // 82, it is not the last one, so the comparison is skipped.
    if (c.size == c.in.size() && c.size > 0) {
      EXPECT_EQ(last.cp, c.cp) << c.in;
      EXPECT_EQ(last.size, c.size) << c.in;
    }
  }
  EXPECT_EQ(DecodeLastRune("\xE2\x82").size, 1u);
  EXPECT_EQ(DecodeLastRune("").size, 0u);
}

TEST(UTF8, AppendRoundTrips) {
  // The lowest and highest values for one, two, three and four bytes, where a limit off by one
  // would show.
  for (char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                      char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    AppendRune(s, cp);
    DecodedRune r = DecodeRune(s);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.size, s.size());
  }
}

}  // namespace
}  // namespace korvane::platform
