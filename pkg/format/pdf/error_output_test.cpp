// Tests of the bounded error-output writers.
#include "pkg/format/pdf/error_output.h"

#include <gtest/gtest.h>

namespace korvane::format::pdf {
namespace {

class FailingWriter : public platform::Writer {
 public:
  platform::IOResult Write(std::string_view) override { return {0, platform::NewError("write /dev/stderr: EIO")}; }
};

TEST(PrefixWriter, PassesTheBoundAndCountsTheRest) {
  auto dst = std::make_shared<platform::StringWriter>();
  PrefixWriter w(dst, 10);
  EXPECT_TRUE(w.AtLineStart());
  for (std::string_view piece : {"abc\n", "defghij", "klm", "", "\nnop"}) {
    platform::IOResult res = w.Write(piece);
    EXPECT_FALSE(res.err);
    EXPECT_EQ(res.n, piece.size());
  }
  EXPECT_EQ(dst->str(), "abc\ndefghi");
  EXPECT_EQ(w.Dropped(), 8u);
  EXPECT_FALSE(w.AtLineStart());

  PrefixWriter lines(dst, 4);
  (void)lines.Write("abc\nd");
  EXPECT_TRUE(lines.AtLineStart());

  PrefixWriter failing(std::make_shared<FailingWriter>(), 10);
  EXPECT_EQ(failing.Write("x").err.message(), "write /dev/stderr: EIO");
  PrefixWriter full(std::make_shared<FailingWriter>(), 0);
  EXPECT_FALSE(full.Write("x").err);  // nothing is passed on once the bound is reached
}

TEST(TextWatch, FindsTextsWhereverThePiecesAreCut) {
  const std::string_view texts[] = {"Incorrect password", "Failed to open: 2\n"};
  struct Case {
    std::string stream;
    bool want[2];
  } cases[] = {
      {"noise Incorrect password noise", {true, false}},
      {"Failed to open: 2\n", {false, true}},
      {"Failed to open: 2", {false, false}},
      {"Failed to open: 23\nIncorrect passwor", {false, false}},
      {"xFailed to open: 2\nIncorrect password", {true, true}},
      {"Incorrect Password", {false, false}},
  };
  for (const auto& c : cases) {
    // Every cut into two pieces, and pieces of one byte.
    for (size_t cut = 0; cut <= c.stream.size() + 1; ++cut) {
      TextWatch w({texts[0], texts[1]});
      if (cut <= c.stream.size()) {
        (void)w.Write(std::string_view(c.stream).substr(0, cut));
        (void)w.Write(std::string_view(c.stream).substr(cut));
      } else {
        for (char ch : c.stream) (void)w.Write(std::string_view(&ch, 1));
      }
      for (int i = 0; i < 2; ++i) EXPECT_EQ(w.Seen(i), c.want[i]) << c.stream << " cut at " << cut << " text " << i;
    }
  }
  // A text found far into a long stream, after a long piece.
  TextWatch w({texts[0]});
  (void)w.Write(std::string(100000, 'x') + "Incorrect");
  (void)w.Write(" password");
  EXPECT_TRUE(w.Seen(0));
}

}  // namespace
}  // namespace korvane::format::pdf
