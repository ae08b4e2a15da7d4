#include "extract/pdf_text.h"

#include <gtest/gtest.h>

namespace korvane::extract {
namespace {

TEST(ToUTF8, ConvertsUTF16) {
  struct {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                  // a surrogate pair
      {std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},  // an unpaired high surrogate
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xef\xbf\xbdx"},
  };
  for (const auto& c : cases) {
    poppler::ustring u;
    for (char16_t ch : c.in) u.push_back(ch);
    EXPECT_EQ(ToUTF8(u), c.want);
    // The same as poppler's own conversion, where that one is defined.
    if (c.want.find("\xef\xbf\xbd") == std::string::npos) {
      poppler::byte_array b = u.to_utf8();
      EXPECT_EQ(std::string(b.begin(), b.end()), c.want);
    }
  }
}

}  // namespace
}  // namespace korvane::extract
