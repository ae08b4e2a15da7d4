// Tests of the platform core: errors, pipe, quoting, integer scan, log line form.
#include <atomic>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"
#include "pkg/platform/log.h"
#include "pkg/platform/pipe.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/strconv.h"

namespace korvane::platform {
namespace {

// Does not override cause, so a chain of causes ends here with the empty Error of the base class.
class KindA : public ErrorValue {
 public:
  std::string message() const override { return "kind a"; }
  std::string_view type_name() const override { return "KindA"; }
};

TEST(Error, KindsCausesAndSentinels) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.message(), "<nil>");
  Error a = Error::Make<KindA>();
  // The text is given in full and not built from the cause. Is<KindA>() does not match the wrapper
  // itself and succeeds one step further, at a.
  Error w = WrapError("context: kind a", a);
  EXPECT_TRUE(w.Is<KindA>());
  EXPECT_TRUE(w.Is(a));
  EXPECT_EQ(w.type_name(), "*fmt.wrapError");
  EXPECT_EQ(w.cause(), a);
  // Sentinels compare by identity, not by text.
  EXPECT_EQ(ErrEOF.message(), "EOF");
  // Both texts are "EOF", but NewError made a second value, so the handles differ.
  EXPECT_FALSE(NewError("EOF") == ErrEOF);
  EXPECT_EQ(ErrnoError("write", "/dev/stdout", EPIPE).message(), "write /dev/stdout: broken pipe");
}

TEST(Pipe, WriteReturnsOnlyWhenReaderTookEverything) {
  auto [r, w] = NewPipe();
  std::atomic<bool> written{false};
  // The thread holds its own copy of the writer handle. The write of 11 bytes has to block until
  // the reader has taken them in two steps, 5 and then 6.
  std::thread t([&, w = w] {
    auto res = w->Write("hello world");
    EXPECT_FALSE(res.err);
    EXPECT_EQ(res.n, 11u);
    written = true;
    (void)w->Close();
  });
  char buf[5];
  auto res = r->Read(buf);
  EXPECT_EQ(std::string(buf, res.n), "hello");
  // Gives a Write that returned too early time to set the flag. A correct pipe passes however long
  // the sleep lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(written);  // six bytes are still waiting
  // Ends when the thread closes the writer, which happens after its Write has returned.
  auto rest = ReadAll(*r);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, " world");
  t.join();
  EXPECT_TRUE(written);
}

TEST(Pipe, CloseErrorsReachTheOtherEnd) {
  {
    auto [r, w] = NewPipe();
    (void)w->CloseWithError(NewError("boom"));
    char b[4];
    // The reader receives the writer's own error in place of ErrEOF, so a failed stream cannot
    // pass for a finished one.
    EXPECT_EQ(r->Read(b).err.message(), "boom");
  }
  {
    auto [r, w] = NewPipe();
    std::thread t([r = r] {
      // The delay lets the main thread enter Write first, so that Close has to wake a writer that
      // is already blocked.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)r->Close();
    });
    auto res = w->Write("blocked until the reader goes");
    EXPECT_EQ(res.err, ErrClosedPipe);
    EXPECT_EQ(res.err.message(), "io: read/write on closed pipe");
    t.join();
    char b[4];
    EXPECT_EQ(r->Read(b).err, ErrClosedPipe);
  }
  {
    auto [r, w] = NewPipe();
    (void)r->CloseWithError(NewError("reader gone"));
    EXPECT_EQ(w->Write("x").err.message(), "reader gone");
  }
  {
    // A writer dropped without Close is not a complete stream.
    auto [r, w] = NewPipe();
    w.reset();
    char b[4];
    EXPECT_EQ(r->Read(b).err, ErrClosedPipe);
  }
}

TEST(Quote, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\a\b\f\v", R"("\n\r\t\a\b\f\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xc3(", R"("\xc3(")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable non-ASCII stays
      {"&<>%", R"("&<>%")"},
      {"\xc2\xa0", R"("\u00a0")"},       // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},   // zero width space (Cf)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (Cf)
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // an encoded surrogate is invalid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// The scan stops at the first character that cannot continue the number and ignores the rest, so
// "2abc" gives 2. A leading 0 selects octal: "010" is 8, and "08" is 0 because 8 is no octal
// digit. One underscore between digits is skipped, but a doubled or trailing one is a syntax
// error. INT64_MIN is accepted although its magnitude is one above INT64_MAX.
TEST(ScanInt, Table) {
  struct Case {
    std::string in;
    int64_t want;
    std::string err;
  } cases[] = {
      {"3", 3, ""},       {"  42", 42, ""},      {"+7", 7, ""},
      {"-12", -12, ""},   {"0x10", 16, ""},      {"0X1f", 31, ""},
      {"0b101", 5, ""},   {"0o17", 15, ""},      {"010", 8, ""},
      {"08", 0, ""},      {"2abc", 2, ""},       {"2x", 2, ""},
      {"1_000", 1000, ""}, {"0x_1f", 31, ""},    {"0", 0, ""},
      {"12abc", 12, ""},  {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"abc", 0, "expected integer"},
      {"", 0, "expected integer"},
      {"   ", 0, "expected integer"},
      {"-", 0, "expected integer"},
      {"1__0", 0, "invalid integer syntax: \"1__0\""},
      {"1_", 0, "invalid integer syntax: \"1_\""},
      {"0x", 0, "invalid integer syntax: \"0x\""},
      {"9223372036854775808", 0, "integer out of range: \"9223372036854775808\""},
  };
  for (const auto& c : cases) {
    auto got = ScanInt(c.in);
    // An empty err marks a row that must succeed; in the other rows want is not checked.
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message(), c.err) << c.in;
    }
  }
}

// The default limit of 18 digits keeps results below 10^18, well inside int64_t, so the 19-digit
// row is refused although its value would fit. The limit counts digits and not size: "065535" has
// six and fails with a limit of 5, though "65535" passes.
TEST(ParseDecimal, DigitsOnly) {
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"0", 0},          {"0042", 42},        {"123456789012345678", 123456789012345678},
      {"", std::nullopt}, {"+1", std::nullopt}, {"1 ", std::nullopt}, {" 1", std::nullopt},
      {"1e3", std::nullopt}, {"1234567890123456789", std::nullopt},  // more than 18 digits
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseDecimal(in), want) << in;
  EXPECT_EQ(ParseDecimal("65535", 5), 65535);
  EXPECT_EQ(ParseDecimal("065535", 5), std::nullopt);
}

TEST(Log, LineForm) {
  StringWriter out;
  // The logger is given the address of a local, so the output is reset before the checks and
  // before out is destroyed.
  SetLogOutput(&out);
  Log("hello");
  Logf("n={}", 3);
  SetLogOutput(nullptr);
  // The time varies, so its shape alone is matched. regex_match has to cover the whole output,
  // which rules out extra lines or a missing final newline.
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d hello\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d n=3\n)");
  EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();
}

}  // namespace
}  // namespace korvane::platform
