#include "pkg/platform/multipart/quotedprintable.h"

#include <gtest/gtest.h>

namespace korvane::platform::multipart {
namespace {

// Hands out its text `step` bytes at a time.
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

 private:
  std::string s_;
  size_t step_;
  size_t pos_ = 0;
};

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
      SteppingReader src(c.in, step);
      QuotedPrintableReader qp(src);
      std::string out;
      Error err;
      char buf[5];
      while (true) {
        auto [n, e] = qp.Read(buf);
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
  SteppingReader src(std::string(70000, 'a'), 4096);
  QuotedPrintableReader qp(src);
  auto all = ReadAll(qp);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "quotedprintable: line too long");
}

}  // namespace
}  // namespace korvane::platform::multipart
