/*
 * Runs NewReader, NextPart and Part::Read over bodies held in strings and checks headers, content
 * and exact error text. Over wraps a body in a PieceReader with a chosen step, and ReadPartAll
 * drains a part through a buffer of a chosen size, so input and output sizes vary independently.
 * Parts are taken in body order, because NextPart gives up the current part to reach the next.
 */
#include "pkg/platform/multipart/multipart.h"

#include <gtest/gtest.h>

#include "tests/support/piece_reader.h"

namespace korvane::platform::multipart {
namespace {

using korvane::testing::PieceReader;

using namespace std::string_literals;

struct ReadResult {
  std::string data;
  Error err;  // the error that ended reading (ErrEOF for a clean end)
};

// Appends before looking at err, because a Read can return bytes together with the error that
// follows them. chunk must be above zero: QuotedPrintableReader::Read answers an empty span with
// no bytes and no error, so a decoded part would loop forever.
ReadResult ReadPartAll(Part& p, size_t chunk) {
  ReadResult r;
  std::string buf(chunk, '\0');
  while (true) {
    auto [n, err] = p.Read(std::span<char>(buf.data(), buf.size()));
    r.data.append(buf.data(), n);
    if (err) {
      r.err = err;
      return r;
    }
  }
}

std::shared_ptr<Reader> Over(const std::string& body, size_t step, const std::string& boundary = "xYz") {
  return NewReader(std::make_shared<PieceReader>(body, step), boundary);
}

// Content that looks like the boundary in every way but one.
const std::string kTricky = "a\r\n--xY\r\n--xYzz--xYz\r\nb"s + std::string(5000, 'q') + "\r\n-\r\n";

// The CRLF in front of a delimiter belongs to the delimiter, so a line end before that one is
// content: part one keeps the last CRLF of kTricky, part two the one after "lait". The tab and
// space after the second delimiter must be tolerated. In part three the delimiter directly follows
// the blank line, which makes its content empty.
const std::string kBody =
    "preamble line\r\n"
    "--xYz\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"report.pdf\"\r\n"
    "Content-Type: application/pdf\r\n"
    "\r\n"
    "%PDF-1.4\r\n" + kTricky +
    "\r\n--xYz\t \r\n"
    "Content-Disposition: form-data; name=\"note\"\r\n"
    "Content-Transfer-Encoding: Quoted-Printable\r\n"
    "\r\n"
    "caf=C3=A9 au=\r\n lait\r\n"
    "\r\n--xYz\r\n"
    "X-Folded: one\r\n"
    "  two\r\n"
    "\r\n"
    "\r\n--xYz--\r\n"
    "epilogue";

TEST(Multipart, PartsAcrossEveryReadSize) {
  for (size_t step : {1u, 2u, 3u, 7u, 64u, 4096u, 100000u}) {
    for (size_t chunk : {1u, 5u, 4096u}) {
      auto mr = Over(kBody, step);
      auto p1 = mr->NextPart();
      ASSERT_TRUE(p1) << step << ": " << p1.error().message();
      EXPECT_EQ((*p1)->FormName(), "file");
      EXPECT_EQ((*p1)->FileName(), "report.pdf");
      EXPECT_EQ((*p1)->Header().Get("Content-Type"), "application/pdf");
      auto c1 = ReadPartAll(**p1, chunk);
      EXPECT_EQ(c1.err, ErrEOF) << step;
      // The content is 10 + 5028 = 5038 bytes, so even the 4096-byte chunk needs more than one
      // Read. EXPECT_TRUE keeps a failure from printing all of it; the message gives the size
      // instead.
      EXPECT_TRUE(c1.data == "%PDF-1.4\r\n" + kTricky) << step << "/" << chunk << ": " << c1.data.size();

      auto p2 = mr->NextPart();
      ASSERT_TRUE(p2) << step << ": " << p2.error().message();
      EXPECT_EQ((*p2)->FormName(), "note");
      EXPECT_EQ((*p2)->FileName(), "");
      EXPECT_FALSE((*p2)->Header().Has("Content-Transfer-Encoding")) << "decoded parts drop it";
      auto c2 = ReadPartAll(**p2, chunk);
      EXPECT_EQ(c2.err, ErrEOF);
      // "=C3=A9" becomes two bytes, and the "=" at the line end joins "au" to " lait" without a
      // line break.
      EXPECT_EQ(c2.data, "caf\xc3\xa9 au lait\r\n") << step;

      auto p3 = mr->NextPart();
      ASSERT_TRUE(p3) << step << ": " << p3.error().message();
      EXPECT_EQ((*p3)->Header().Get("X-Folded"), "one two");
      EXPECT_EQ(ReadPartAll(**p3, chunk).data, "");

      auto end = mr->NextPart();
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error(), ErrEOF) << step << ": " << end.error().message();
      EXPECT_EQ(mr->NextPart().error(), ErrEOF) << "the end stays the end";
    }
  }
}

// A part left unread is skipped; reading it afterwards yields nothing more.
TEST(Multipart, NextPartSkipsUnreadContent) {
  auto mr = Over(kBody, 1);
  auto p1 = mr->NextPart();
  ASSERT_TRUE(p1);
  char c;
  ASSERT_EQ((*p1)->Read(std::span<char>(&c, 1)).n, 1u);
  auto p2 = mr->NextPart();
  ASSERT_TRUE(p2) << p2.error().message();
  EXPECT_EQ((*p2)->FormName(), "note");
  // p1 still holds the Reader, but its id is no longer current, so it reads as ended instead of
  // taking bytes from part two. The full read of p2 below confirms that nothing was lost.
  auto stale = (*p1)->Read(std::span<char>(&c, 1));
  EXPECT_EQ(stale.n, 0u);
  EXPECT_EQ(stale.err, ErrEOF);
  EXPECT_EQ(ReadPartAll(**p2, 64).data, "caf\xc3\xa9 au lait\r\n");
}

// The reader keeps only a small window of the body, however large a part is.
TEST(Multipart, StreamsLargePartsWithoutReadingAhead) {
  std::string big(1 << 20, 'z');
  std::string body = "--xYz\r\n\r\n" + big + "\r\n--xYz--\r\n";
  auto src = std::make_shared<PieceReader>(body, 1 << 16);
  auto mr = NewReader(src, "xYz");
  auto p = mr->NextPart();
  ASSERT_TRUE(p);
  char buf[100];
  ASSERT_EQ((*p)->Read(buf).n, 100u);
  // The source is given a step of 65536, so the bound holds only if the reader itself asks for
  // small amounts: at most 8192 bytes beyond the 100 delivered.
  EXPECT_LE(src->Consumed(), 8192u + 100u);
  EXPECT_EQ(ReadPartAll(**p, 65536).data.size(), big.size() - 100);
}

TEST(Multipart, FileNameForms) {
  struct Case {
    std::string disposition;
    const char* want;
  };
  // Only "/" separates elements, so the backslash path comes back whole. Percent-decoding and
  // joining of continuations come before the cut: "%2F" acts as a slash, and "a/b" plus "c.pdf"
  // forms "a/bc.pdf", giving "bc.pdf". A header that does not parse gives "", while a disposition
  // other than form-data still yields its file name.
  const Case cases[] = {
      {"form-data; name=\"f\"; filename=\"report.pdf\"", "report.pdf"},
      {"form-data; name=\"f\"; filename=\"C:\\x\\y.pdf\"", "C:\\x\\y.pdf"},
      {"form-data; name=\"f\"; filename=\"../../x.pdf\"", "x.pdf"},
      {"form-data; name=\"f\"; filename=\"/abs/dir/\"", "dir"},
      {"form-data; name=\"f\"; filename=\"///\"", "/"},
      {"form-data; name=\"f\"; filename*=UTF-8''..%2F..%2F%e2%82%ac.pdf", "\xe2\x82\xac.pdf"},
      {"form-data; name=\"f\"; filename*0=\"a/b\"; filename*1=\"c.pdf\"", "bc.pdf"},
      {"form-data; name=\"f\"; filename=\"\"", ""},
      {"form-data; name=\"f\"", ""},
      {"form-data; filename=\"unterminated", ""},
      {"attachment; filename=x.pdf", "x.pdf"},
  };
  for (const auto& c : cases) {
    std::string body = "--b\r\nContent-Disposition: " + c.disposition + "\r\n\r\nx\r\n--b--\r\n";
    auto p = Over(body, 3, "b")->NextPart();
    ASSERT_TRUE(p) << c.disposition << ": " << p.error().message();
    EXPECT_EQ((*p)->FileName(), c.want) << c.disposition;
  }
}

TEST(Multipart, MalformedBodies) {
  struct Case {
    const char* name;
    std::string body;
    std::string err;  // of the first NextPart
  };
  // A bare "EOF" is the regular end, reached through a closing boundary. "multipart: NextPart:
  // EOF" means the source ended while a boundary was still being sought, and "unexpected EOF" that
  // it ended inside a part's header.
  const Case cases[] = {
      {"empty", "", "multipart: NextPart: EOF"},
      {"closing boundary only", "--b--\r\n", "EOF"},
      {"closing boundary without line end", "--b--", "EOF"},
      {"preamble and closing boundary", "hello\r\n--b--\r\n", "EOF"},
      {"no boundary at all", "just some text\r\n", "multipart: NextPart: EOF"},
      {"body ends after the boundary line", "--b\r\n", "multipart: unexpected EOF"},
      {"body ends inside the header", "--b\r\nContent-Type: text/pl", "multipart: unexpected EOF"},
      {"header line without colon", "--b\r\nContent-Disposition form-data\r\n\r\n",
       "multipart: malformed MIME header line: Content-Disposition form-data"},
      {"header name with a space", "--b\r\nBad Name: x\r\n\r\n", "multipart: malformed MIME header line: Bad Name: x"},
      {"folded first header line", "--b\r\n x: y\r\n\r\n", "multipart: malformed MIME header initial line:  x: y"},
  };
  for (const auto& c : cases) {
    auto p = Over(c.body, 1, "b")->NextPart();
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().message(), c.err) << c.name;
  }
  // NewReader returns a plain pointer and has no way to report an error, so an empty boundary
  // shows up at the first NextPart.
  EXPECT_EQ(Over("--b\r\n\r\n", 1, "")->NextPart().error().message(), "multipart: boundary is empty");
}

TEST(Multipart, BrokenBetweenParts) {
  struct Case {
    const char* name;
    std::string body;
    std::string content;  // of the first part
    std::string partErr;  // that ended it
    std::string nextErr;  // of the second NextPart
  };
  // Content before a break is still delivered, and the two errors are separate: a cut-off part
  // ends with "unexpected EOF", while the following NextPart reports its own failure. In the last
  // case "\r\n--b" followed by a space is enough to end the part cleanly; the stray "x" is
  // rejected only when NextPart examines the whole line.
  const Case cases[] = {
      {"content cut off", "--b\r\n\r\nabc", "abc", "unexpected EOF", "multipart: NextPart: EOF"},
      {"no closing boundary", "--b\r\n\r\nabc\r\n--b\r\n", "abc", "EOF", "multipart: unexpected EOF"},
      {"garbage after a boundary", "--b\r\n\r\nabc\r\n--b  x\r\n", "abc", "EOF",
       "multipart: expecting a new Part; got line \"--b  x\\r\\n\""},
  };
  for (const auto& c : cases) {
    auto mr = Over(c.body, 1, "b");
    auto p = mr->NextPart();
    ASSERT_TRUE(p) << c.name << ": " << p.error().message();
    auto got = ReadPartAll(**p, 16);
    EXPECT_EQ(got.data, c.content) << c.name;
    EXPECT_EQ(got.err.message(), c.partErr) << c.name;
    auto next = mr->NextPart();
    ASSERT_FALSE(next) << c.name;
    EXPECT_EQ(next.error().message(), c.nextErr) << c.name;
  }
}

// Bare line feeds instead of CRLF, and preamble and header lines longer than the read-ahead.
TEST(Multipart, LenientLineForms) {
  auto lf = Over("--b\nA: 1\n\nhello\n--b--\n", 1, "b");
  auto p = lf->NextPart();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ((*p)->Header().Get("A"), "1");
  EXPECT_EQ(ReadPartAll(**p, 8).data, "hello");
  EXPECT_EQ(lf->NextPart().error(), ErrEOF);

  std::string longName(6000, 'n');
  std::string body = std::string(10000, 'p') + "\r\n--b\r\nContent-Disposition: form-data; filename=\"" + longName +
                     ".pdf\"\r\n\r\nx\r\n--b--\r\n";
  auto mr = Over(body, 7, "b");
  auto q = mr->NextPart();
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ((*q)->FileName(), longName + ".pdf");
  EXPECT_EQ(ReadPartAll(**q, 8).data, "x");
}

}  // namespace
}  // namespace korvane::platform::multipart
