#include "pkg/format/xlsx/xlsx.h"

#include <gtest/gtest.h>

#include "pkg/format/xlsx/mapping_calibri.h"
#include "pkg/format/xlsx/unzip_test_util.h"
#include "pkg/platform/io.h"
#include "tests/support/log_capture.h"

namespace korvane::format::xlsx {
namespace {

TEST(CharacterMapping, TellingRows) {
  struct {
    char32_t cp;
    int width;
  } cases[] = {
      {'0', 1038}, {'5', 1038}, {'9', 1038}, {'$', 1038}, {0x20AC, 1038}, {' ', 463}, {'.', 517},
      {',', 511},  {'-', 627},  {'%', 1464}, {'a', 981},  {'e', 1019},    {'i', 470}, {'l', 470},
      {'m', 1636}, {'w', 1464}, {'A', 1185}, {'M', 1751}, {'W', 1822},
      // control characters
      {0x00, 0}, {0x08, 0}, {0x09, 0}, {0x0A, 0}, {0x0D, 0}, {0x1D, 0},
      {0x01, 1038}, {0x07, 1038}, {0x0B, 1038}, {0x1F, 1038}, {0x7F, 1038},
      // what Calibri maps and Carlito's character map lacks
      {0xA0, 463}, {0xAD, 627},
      // the widest, the last, and code points that the table lacks
      {0x2460, 2720}, {0xFEFF, 0}, {0xFFFD, 0}, {0x1F600, 0}, {0x4E00, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(characterMapping[c.cp], c.width) << std::hex << uint32_t(c.cp);
  int widest = 0;
  for (auto w : kCalibriWidths) widest = std::max<int>(widest, w);
  EXPECT_EQ(widest, 2720);
  for (size_t i = 1; i < kCalibriCodePoints.size(); ++i) ASSERT_LT(kCalibriCodePoints[i - 1], kCalibriCodePoints[i]);
}

TEST(CalculateWidth, SumsAdvanceWidthsOfAllLines) {
  struct {
    std::string text;
    double want;
  } cases[] = {
      {"", 0.7},
      {"0", 1.85},
      {"12345", 6.45},
      {"\t\n", 0.7},
      {"W", 1822 * 1.15 / 1038 + 0.7},
      {"\xE2\x82\xAC" "5", 2 * 1038 * 1.15 / 1038 + 0.7},
      {"\xFF", 0.7},  // an invalid byte counts 0
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(calculateWidth(c.text), c.want) << c.text;
  EXPECT_EQ(calculateWidth("0"), 1038 * 1.15 / 1038 + 0.7);
  EXPECT_EQ(calculateWidth("abc\ndef"), calculateWidth("abcdef"));
  EXPECT_EQ(calculateWidth("a\tb"), calculateWidth("ab"));
}

TEST(CalculateHeight, CountsLines) {
  EXPECT_EQ(calculateHeight(""), 1);
  EXPECT_EQ(calculateHeight("one"), 1);
  EXPECT_EQ(calculateHeight("a\nb\nc"), 3);
  EXPECT_EQ(calculateHeight("\n"), 2);
}

TEST(FontStyle, CalibriWrapped) {
  auto s = fontStyle(11, "Calibri");
  EXPECT_EQ(s->font.Size, 11);
  EXPECT_EQ(s->font.Name, "Calibri");
  EXPECT_EQ(s->alignment.Horizontal, "general");
  EXPECT_EQ(s->alignment.Vertical, "bottom");
  EXPECT_TRUE(s->alignment.WrapText);
  EXPECT_EQ(s->alignment.Indent, 0);
  EXPECT_EQ(s->border.Left, "none");
  EXPECT_EQ(s->border.Bottom, "none");
  EXPECT_EQ(s->fill.PatternType, "none");
  EXPECT_EQ(s->fill.FgColor, "");
}

TEST(FromHTML, NoTableEndsTheStreamWithTheWritersError) {
  auto in = std::make_shared<platform::StringReader>("<document page-count=\"1\"><page number=\"1\"></page></document>");
  auto out = fromHTML(in, multiple);
  auto all = platform::ReadAll(*out);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "Workbook must contains atleast one worksheet");
}

TEST(FromHTML, StreamsAZipArchive) {
  auto in = std::make_shared<platform::StringReader>("<document><page><table><tr><td>1</td></tr></table></page>");
  for (auto* make : {&FromHTMLSingleSheet, &FromHTMLMultipleSheet}) {
    auto all = platform::ReadAll(*make(in));
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->substr(0, 4), std::string("PK\x03\x04", 4));
    in = std::make_shared<platform::StringReader>("<table><td>x</td>");
  }
}

TEST(CopyAsXLSX, EventsBeforeTheFirstTableAreDropped) {
  platform::StringReader in("<document><td>stray</td></tr></table><table><tr><td>1</td></tr></table></document>");
  platform::StringWriter out;
  EXPECT_FALSE(copyAsXLSX(out, in, single));
  EXPECT_FALSE(out.str().empty());
}

// A reader that hands out its text and then fails.
class FailingReader : public platform::Reader {
 public:
  explicit FailingReader(std::string s) : s_(std::move(s)) {}
  platform::IOResult Read(std::span<char> p) override {
    if (pos_ == s_.size()) return {0, platform::NewError("read /dev/stdin: input/output error")};
    size_t n = std::min(p.size(), s_.size() - pos_);
    s_.copy(p.data(), n, pos_);
    pos_ += n;
    return {n, {}};
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

TEST(CopyAsXLSX, AReadErrorEndsTheMarkup) {
  for (std::string markup : {std::string("<table><tr><td>1</td></tr></table><table><tr><td>2"),
                             std::string("<table><tr><td>") + std::string(100000, 'x') + "</td></tr>"}) {
    korvane::testing::LogCapture log;
    FailingReader in(markup);
    platform::StringWriter out;
    EXPECT_FALSE(copyAsXLSX(out, in, multiple));
    EXPECT_EQ(out.str().substr(0, 2), "PK");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Stopped reading the markup early, writing what came before: "
                                                       "\"read /dev/stdin: input/output error\""});
  }
  korvane::testing::LogCapture log;
  FailingReader none("<document><page>");
  platform::StringWriter out;
  EXPECT_EQ(copyAsXLSX(out, none, multiple).message(), "Workbook must contains atleast one worksheet");
}

// The first sheet of the workbook that `markup` gives in multiple mode, and the log lines.
std::pair<std::string, std::vector<std::string>> Convert(const std::string& markup) {
  korvane::testing::LogCapture log;
  platform::StringReader in(markup);
  platform::StringWriter out;
  platform::Error err = copyAsXLSX(out, in, multiple);
  if (err) return {"failed: " + err.message(), log.Messages()};
  return {ReadPart(out.str(), "xl/worksheets/sheet1.xml"), log.Messages()};
}

TEST(CopyAsXLSX, AWidthBelowOneTakesOneColumnAndMakesNoMerge) {
  for (std::string v : {"0", "-1", "-9223372036854775808", "-0x8000000000000000", "-0b1", "-9223372036854775807"}) {
    auto [sheet, log] = Convert("<table><tr><td colspan=\"" + v + "\">a</td><td>b</td></tr></table></document>");
    EXPECT_NE(sheet.find("<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"), std::string::npos)
        << v << ": " << sheet;
    EXPECT_EQ(sheet.find("mergeCell"), std::string::npos) << v;
    EXPECT_NE(sheet.find("<dimension ref=\"A1:B2\"/>"), std::string::npos) << v;
    // Measured like a cell of one column: A is as wide as "a".
    EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"" + std::to_string(981 * 1.15 / 1038 + 0.7).substr(0, 5)),
              std::string::npos)
        << v;
    EXPECT_TRUE(log.empty()) << v;
  }
}

TEST(CopyAsXLSX, WhatStopsTheReadingIsLogged) {
  const std::string row = "<table><tr><td>kept</td></tr>";
  const std::string stop = "Stopped reading the markup early, writing what came before: ";
  struct Case {
    std::string name;
    std::string markup;  // after a table with the one cell "kept"
    std::string wantLog;  // empty: none
  } cases[] = {
      {"the end of the document", "</table></document><exception type=\"x\"></exception>", ""},
      {"the end of html", "</html>", ""},
      {"markup cut short", "<tr><td>lost", stop + "\"unexpected EOF\""},
      {"a rowspan", "<tr><td rowspan=\"2\">lost</td></tr>", stop + "\"rowspan=2, rowspans not supported\""},
      {"a nested td", "<tr><td>lost<td>", stop + "\"nested <td> not allowed\""},
      {"an exception", "<exception type=\"GError\" data=\"PDF document is damaged\"></exception>",
       stop + "\"<exception type=\\\"GError\\\" data=\\\"PDF document is damaged\\\">\""},
      {"an unreadable colspan", "<tr><td colspan=\"wide\">lost</td></tr>", stop + "\"expected integer\""},
      {"a colspan out of range", "<tr><td colspan=\"9223372036854775808\">lost</td></tr>",
       stop + "\"integer out of range: \\\"9223372036854775808\\\"\""},
      {"a colspan over 16384", "<tr><td colspan=\"16385\">lost</td></tr>",
       stop + "\"colspan=16385 exceeds the limit of 16384 columns\""},
      {"a cell beyond column XFD", "<tr><td>x</td><td colspan=\"16384\">lost</td></tr>",
       stop + "\"row 2 of sheet \\\"Page 1\\\" goes beyond column XFD\""},
      // The row that a table end left open keeps its cells, and its bound.
      {"a cell beyond column XFD after a table end", "<tr><td colspan=\"16383\">x</td></table><td>y</td><td>lost</td>",
       stop + "\"row 2 of sheet \\\"Page 1\\\" goes beyond column XFD\""},
      {"a cell over 16 MiB", "<tr><td>" + std::string(16 << 20, 'x') + "<br/></td></tr>",
       stop + "\"cell text exceeds the limit of 16777216 bytes\""},
  };
  for (const auto& c : cases) {
    auto [sheet, log] = Convert(row + c.markup);
    EXPECT_NE(sheet.find("<c r=\"A1\" t=\"s\"><v>0</v></c>"), std::string::npos) << c.name;
    EXPECT_EQ(sheet.find("lost"), std::string::npos) << c.name;
    EXPECT_EQ(log, c.wantLog.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.wantLog}) << c.name;
  }

  // An exception's text is as long as a token may be; the line shows its start and the length of
  // the rest, on one line.
  auto [sheet, log] = Convert(row + "<exception data=\"a\nb" + std::string(5000, 'd') + "\">");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], stop + "\"<exception data=\\\"a\\nb" + std::string(1024 - 20, 'd') + "\" and 3998 more bytes");
}

TEST(CopyAsXLSXDeathTest, InvalidSingleSheetNameAbortsWithStatus2) {
  struct {
    std::string name, message;
  } cases[] = {
      {std::string(32, 'T'), "Failed to add sheet: sheet name must be 31 or fewer characters long.  It is currently '32' characters long"},
      {"a/b", "Failed to add sheet: sheet name must not contain any restricted characters : \\\\ / \\? \\* \\[ \\] but contains '/'"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          singleSheetName = c.name;
          platform::StringReader in("<table><tr><td>1</td></tr></table>");
          platform::StringWriter out;
          (void)copyAsXLSX(out, in, single);
        },
        ::testing::ExitedWithCode(2), c.message);
  }
}

}  // namespace
}  // namespace korvane::format::xlsx
