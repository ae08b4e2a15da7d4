/*
 * Decodes short inputs through QuotedPrintableReader with several source steps and a small output
 * buffer, comparing the text and the final error, then checks the line length limit.
 */
#include "pkg/platform/multipart/quotedprintable.h"

#include <gtest/gtest.h>

#include "tests/support/piece_reader.h"

namespace korvane::platform::multipart {
namespace {

using korvane::testing::PieceReader;

TEST(QuotedPrintable, Table) {
  struct Case {
    std::string in;
    std::string want;
    const char* err;  // "" for a clean end
  };
  const Case cases[] = {
      {"plain text", "plain text", ""},
      {"caf=C3=A9 =3D x", "caf\xc3\xa9 = x", ""},
      {"lower =c3=a9", "lower \xc3\xa9", ""},
      {"soft=\r\nbreak", "softbreak", ""},
      {"soft=\nbreak", "softbreak", ""},
      {"soft= \t\r\nbreak", "softbreak", ""},
      {"trailing   \r\nspace\t\n", "trailing\r\nspace\n", ""},
      {"final soft break=", "final soft break", ""},
      {"bare\rcr and\nlf", "bare\rcr and\nlf", ""},
      {"literal =zz equals", "literal =zz equals", ""},
      {"tab\tinside", "tab\tinside", ""},
      {"high \xe9 byte", "high \xe9 byte", ""},
      {"half escape =4", "half escape =4", ""},
      {"half escape =4\r\n", "half escape =4\r\n", ""},
      {"ctl \x01 byte", "ctl ", "quotedprintable: invalid unescaped byte 0x01 in body"},
      {"", "", ""},
  };
  for (size_t step : {1u, 3u, 4096u}) {
    for (const auto& c : cases) {
      PieceReader src(c.in, step);
      QuotedPrintableReader qp(src);
      std::string out;
      Error err;
      // Five bytes are fewer than most inputs decode to, so Read must resume in the middle of a
      // prepared line.
      char buf[5];
      while (true) {
        auto [n, e] = qp.Read(buf);
        // The bytes count even when e is set: the control byte case returns the four bytes of "ctl
        // " along with its error.
        out.append(buf, n);
        if (e) {
          err = e;
          break;
        }
      }
      EXPECT_EQ(out, c.want) << c.in << " step " << step;
      EXPECT_EQ(err == ErrEOF ? "" : err.message(), c.err) << c.in << " step " << step;
    }
  }
}

TEST(QuotedPrintable, OverlongLineFails) {
  // There is no line feed, so the decoder keeps buffering. In 4096-byte pieces, sixteen reads give
  // 65536 bytes, exactly the limit and still accepted; the seventeenth gives 69632 and fails.
  PieceReader src(std::string(70000, 'a'), 4096);
  QuotedPrintableReader qp(src);
  auto all = ReadAll(qp);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "quotedprintable: line too long");
}

}  // namespace
}  // namespace korvane::platform::multipart
