#include "pkg/format/csv/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pkg/platform/pipe.h"
#include "tests/support/piece_reader.h"

namespace korvane::format::csv {
namespace {

using korvane::testing::PieceReadCloser;
using platform::Error;

struct Output {
  std::string text;
  std::string err;  // empty for the normal end
};

Output Convert(const std::string& markup, size_t chunk = 1 << 20, Error end = platform::ErrEOF) {
  auto out = FromHTML(std::make_shared<PieceReadCloser>(markup, chunk, end));
  platform::StringWriter w;
  auto res = platform::Copy(w, *out);
  return {w.str(), res.err ? res.err.message() : ""};
}

struct Case {
  std::string in, want, err;
};

const Case kCases[] = {
    // The worked example.
    {"<document><page><table><tr><td>a</td><td colspan=\"2\">b</td></tr><tr><td>x</td><td>y,z</td></tr></table>"
     "</page><page><table><tr><td>1</td></tr></table></page></document>",
     "a,b,\nx,\"y,z\"\n\n1\n", ""},
    // Empty first table, pages without tables, rows without cells.
    {"<document><page><table></table></page><page></page><page><table><tr></tr><tr><td>a</td></tr></table>"
     "</page></document>",
     "\na\n", ""},
    {"<document><page></page></document>", "", ""},
    // Spans.
    {"<table><tr><td colspan=3>x</td><td colspan=0>y</td><td colspan=1>z</td><td colspan=-2>w</td></tr>"
     "</table></document>",
     "x,,,y,z,w\n", ""},
    // The extremes of a 64-bit width: one column, or a failure of the scan or of the limit.
    {"<tr><td colspan=-9223372036854775808>a</td><td colspan=-0x8000000000000000>b</td><td colspan=-1>c</td>"
     "</tr></document>",
     "a,b,c\n", ""},
    {"<tr><td>a</td><td colspan=9223372036854775807>", "a\n",
     "while tokenizing: colspan=9223372036854775807 exceeds the limit of 16384 columns"},
    {"<tr><td>a</td><td colspan=-9223372036854775809>", "a\n",
     "while tokenizing: integer out of range: \"-9223372036854775809\""},
    // Quoting of cell texts.
    {"<tr><td>a<br/>b</td><td></td><td> x</td><td>\tx</td><td>&nbsp;x</td><td>a,b</td><td>say \"hi\"</td>"
     "<td>\\.</td></tr></document>",
     "\"a\nb\",,\" x\",\"\tx\",\"\u00a0x\",\"a,b\",\"say \"\"hi\"\"\",\"\\.\"\n", ""},
    // Cells after the last row end form a last record.
    {"<table><tr><td>a</td></tr><td>b</td><td>c</td></document>", "a\nb,c\n", ""},
    // Failures: the text so far ends with a complete record, then the error.
    {"", "", "while tokenizing: unexpected EOF"},
    {"<table><tr><td>a</td></tr><tr><td>b</td><td>c", "a\nb\n", "while tokenizing: unexpected EOF"},
    {"<table><tr><td>a</td></table>", "a\n", "while tokenizing: malformed html: unclosed <tr>"},
    {"<table><tr><td>a</td><table>", "a\n", "while tokenizing: new table start inside row"},
    {"<tr><td>a</td><td>b<td>", "a\n", "while tokenizing: nested <td> not allowed"},
    {"<td rowspan=2>", "", "while tokenizing: rowspan=2, rowspans not supported"},
    {"<td colspan=zz>", "", "while tokenizing: expected integer"},
    {"<tr><td>a</td><td colspan=100000>", "a\n",
     "while tokenizing: colspan=100000 exceeds the limit of 16384 columns"},
    {"<document><table><tr><td>a</td></tr><exception type=\"GError\" data=\"PDF document is damaged\">"
     "</exception></table></document>",
     "a\n", "while tokenizing: <exception type=\"GError\" data=\"PDF document is damaged\">"},
    {"<document><table><tr><td>a</td></tr></table></document><exception type=\"internal\" data=\"x\"></exception>",
     "a\n", ""},
};

TEST(FromHTML, Cases) {
  for (size_t chunk : {size_t(1), size_t(1 << 20)}) {
    for (const auto& c : kCases) {
      Output got = Convert(c.in, chunk);
      EXPECT_EQ(got.text, c.want) << c.in;
      EXPECT_EQ(got.err, c.err) << c.in;
    }
  }
}

TEST(FromHTML, ReadErrorOfTheInput) {
  Output got = Convert("<table><tr><td>a</td></tr><tr><td>b</td><td>c", 5, platform::NewError("boom"));
  EXPECT_EQ(got.text, "a\nb\n");
  EXPECT_EQ(got.err, "while tokenizing: boom");
}

TEST(FromHTML, WideSpanStreams) {
  std::string markup = "<table><tr>";
  for (int i = 0; i < 100; ++i) markup += "<td colspan=16384>x</td>";
  markup += "</tr></table></document>";
  Output got = Convert(markup);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.text.size(), 100u * 16384 + 100);  // 100 x 16384 fields: 100 texts, 1638399 commas, LF
}

TEST(FromHTML, OutputComesInPiecesOf4096) {
  std::string markup = "<table>";
  for (int i = 0; i < 1000; ++i) markup += "<tr><td>row " + std::to_string(i) + "</td></tr>";
  markup += "</table></document>";
  auto out = FromHTML(std::make_shared<PieceReadCloser>(markup, 1 << 20));
  std::vector<char> buf(1 << 16);
  std::vector<size_t> pieces;
  for (;;) {
    auto [n, err] = out->Read(buf);
    if (n > 0) pieces.push_back(n);
    if (err) {
      EXPECT_EQ(err, platform::ErrEOF);
      break;
    }
  }
  ASSERT_GT(pieces.size(), 1u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 4096u);
  EXPECT_LE(pieces.back(), 4096u);
}

TEST(FromHTML, CloseReturnsTheInputsCloseError) {
  auto in = std::make_shared<PieceReadCloser>("<table>", 1, platform::ErrEOF, platform::NewError("close failed"));
  auto out = FromHTML(in);
  EXPECT_EQ(out->Close().message(), "close failed");
  EXPECT_GT(in->Closes(), 0);
}

TEST(FromHTML, ClosingStopsTheThread) {
  // The markup comes from a producer that never ends; closing the CSV stream must release it.
  auto [pr, pw] = platform::NewPipe();
  std::thread producer([pw = pw] {
    (void)pw->Write("<document><page><table>");
    for (;;) {
      auto res = pw->Write("<tr><td>cell</td><td>cell</td></tr>\n");
      if (res.err) {
        EXPECT_EQ(res.err, platform::ErrClosedPipe);
        return;
      }
    }
  });
  auto out = FromHTML(pr);
  std::vector<char> buf(100);
  auto first = out->Read(buf);
  EXPECT_EQ(first.n, 100u);
  EXPECT_EQ(std::string(buf.data(), 10), "cell,cell\n");
  EXPECT_EQ(out->Close(), Error());
  producer.join();
  auto after = out->Read(buf);
  EXPECT_EQ(after.err, platform::ErrClosedPipe);
}

}  // namespace
}  // namespace korvane::format::csv
