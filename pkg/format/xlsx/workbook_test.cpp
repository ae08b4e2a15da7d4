/*
 * Checks the workbook model and its serialised form. The number, name and escaping tests run
 * tables of inputs against exact texts. The workbook tests build sheets through the public calls,
 * write them out and compare the error or the XML that ReadPart takes back out of the archive.
 * FailingWriter plays an output that breaks, and Letters and Between work out column names and cut
 * out XML without using the code under test.
 */
#include "pkg/format/xlsx/workbook.h"

#include <charconv>
#include <cstring>

#include <gtest/gtest.h>

#include "pkg/format/xlsx/strings.h"
#include "pkg/format/xlsx/unzip_test_util.h"
#include "pkg/format/xlsx/xml_buffer.h"
#include "pkg/format/xlsx/zip.h"

namespace korvane::format::xlsx {
namespace {

// Covers whole numbers, fixed notation, and scientific digits laid out again for very small and
// very large values. 57 * 0.01 keeps its trailing 1, since the text must read back as the same
// double.
TEST(AppendFloat, ShortestPlainDecimal) {
  struct {
    double v;
    std::string want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {-1234.5, "-1234.5"},
      {0.1, "0.1"},
      {57 * 0.01, "0.5700000000000001"},
      {1.5e10, "15000000000"},
      {1e-7, "0.0000001"},
      {12345678901234567890.0, "12345678901234567000"},
      {1e21, "1000000000000000000000"},
      {14.214749999999999, "14.214749999999999"},
      {3 * 0.5014647915413004 * 28.3464567, "42.64425"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : cases) {
    std::string s;
    AppendFloat(s, c.v);
    EXPECT_EQ(s, c.want);
  }
}

// The smallest subnormal takes 323 zeros after the point, so the text far exceeds the 32-byte
// buffer inside AppendFloat. 9007199254740993 is 2^53 + 1, which no double holds; the literal is
// rounded before the test starts.
TEST(AppendFloat, ReadsBackAtTheExtremes) {
  const double values[] = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e300, 9007199254740993.0};
  for (double v : values) {
    std::string s;
    AppendFloat(s, v);
    EXPECT_EQ(s.find('e'), std::string::npos) << s;
    double back = 0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    EXPECT_EQ(back, v) << s;
  }
}

// The accented name has 30 characters but 45 bytes, so it passes only when characters are counted.
TEST(ValidateSheetName, Rules) {
  struct {
    std::string name;
    std::string err;  // empty: valid
  } cases[] = {
      {"Tables", ""},
      {"Page 1", ""},
      {std::string(31, 'x'), ""},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t", ""},
      {std::string(32, 'x'),
       "sheet name must be 31 or fewer characters long.  It is currently '32' characters long"},
      {"", "sheet name must be at least one character long"},
      {"a:b", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains ':'"},
      {"a\\b", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '\\'"},
      {"a/b", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '/'"},
      {"why?", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '?'"},
      {"*", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '*'"},
      {"[x]", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '['"},
      {"x]", "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains ']'"},
  };
  for (const auto& c : cases) {
    auto err = ValidateSheetName(c.name);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.err) << c.name;
    }
  }
}

// A refused name must not leave a sheet behind, since AddSheet compares the index of a name with
// the sheet count.
TEST(Workbook, RefusesARepeatedSheetName) {
  Workbook wb;
  ASSERT_TRUE(wb.AddSheet("Page 1"));
  auto again = wb.AddSheet("Page 1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "duplicate sheet name 'Page 1'.");
  EXPECT_EQ(wb.SheetCount(), 1u);
}

// The check comes before the archive is opened, so not even an empty ZIP reaches the output.
TEST(Workbook, WithoutSheetWritesNothing) {
  Workbook wb;
  platform::StringWriter out;
  auto err = wb.Write(out);
  EXPECT_EQ(err.message(), "Workbook must contains atleast one worksheet");
  EXPECT_EQ(out.str(), "");
}

TEST(StringTable, NumbersDistinctTextsInOrderOfFirstUse) {
  StringTable t;
  EXPECT_EQ(t.Intern("b"), 0u);
  EXPECT_EQ(t.Intern("a"), 1u);
  EXPECT_EQ(t.Intern("b"), 0u);
  // The length is given so that the text keeps its NUL; a plain literal would end after the a and
  // match index 1.
  EXPECT_EQ(t.Intern(std::string("a\0b", 3)), 2u);
  EXPECT_EQ(t.Intern("a"), 1u);
  // The table doubles from 1024 up to 16384 slots here. v4321 comes after three earlier texts,
  // hence index 4324 below.
  for (int i = 0; i < 5000; ++i) t.Intern("v" + std::to_string(i));  // several rehashes
  EXPECT_EQ(t.size(), 5003u);
  EXPECT_EQ(t.Intern("v4321"), 4324u);
  EXPECT_EQ(t[4324], "v4321");
  EXPECT_EQ(t[2], std::string_view("a\0b", 3));
}

// A writer that fails from its n-th write on.
class FailingWriter : public platform::Writer {
 public:
  explicit FailingWriter(int okWrites) : left_(okWrites) {}
  platform::IOResult Write(std::string_view p) override {
    if (left_-- <= 0) return {0, platform::NewError("write /dev/stdout: broken pipe")};
    bytes += p.size();
    ++writes;
    return {p.size(), {}};
  }
  size_t bytes = 0;
  int writes = 0;

 private:
  int left_;
};

TEST(Workbook, ReportsTheOutputsFailureAtEveryPoint) {
  Workbook wb;
  auto sheet = wb.AddSheet("Page 1");
  ASSERT_TRUE(sheet);
  (*sheet)->AddRow();
  Cell c;
  for (int i = 0; i < 60000; ++i) {
    c.SetString("text " + std::to_string(i));
    (*sheet)->AddCell(c, 0);
    if (i % 10 == 9) (*sheet)->AddRow();
  }
  FailingWriter all(1 << 30);
  ASSERT_FALSE(wb.Write(all));
  ASSERT_GT(all.writes, 3);
  // whole blocks but the last
  EXPECT_EQ(all.bytes % ZipWriter::kBlockSize, all.bytes - ZipWriter::kBlockSize * (all.writes - 1));
  // Each write in turn is the first to fail, so the error has to come through whether it strikes
  // early or at the very end of the archive.
  for (int n = 0; n < all.writes; ++n) {
    FailingWriter w(n);
    auto err = wb.Write(w);
    EXPECT_EQ(err.message(), "write /dev/stdout: broken pipe") << n;
  }
}

// Column letters the plain way: A to Z, AA to ZZ, AAA on.
std::string Letters(uint64_t col) {
  std::string s;
  // This numbering has no zero digit, so 1 is taken off before each division: column 26 gives c =
  // 27 and an A, then c = 1 and another A, which makes AA.
  for (uint64_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// What lies between the first `from` and the following `to` in `s`.
std::string Between(const std::string& s, const std::string& from, const std::string& to) {
  size_t b = s.find(from);
  if (b == std::string::npos) return "(no " + from + ")";
  b += from.size();
  // Without a closing `to` the length exceeds the text that is left, and substr returns everything
  // up to the end.
  return s.substr(b, s.find(to, b) - b);
}

TEST(Workbook, SpansAndColumnsAreWrittenOutInFull) {
  Workbook wb;
  Sheet* sheet = *wb.AddSheet("Page 1");
  Cell wide, narrow;
  wide.SetString("wide");
  narrow.SetFloat(7);
  sheet->AddRow();
  sheet->AddCell(narrow, 0);
  sheet->AddCell(wide, 16382);  // B1 up to the last column
  sheet->AddRow();
  sheet->AddCell(wide, 2);
  sheet->AddCell(narrow, -5);  // covers nothing
  sheet->AddCell(wide, 0);
  sheet->AddRow();
  // Row 1 fills A1, B1 and the 16382 cells that B1 covers, 16384 in all; the shorter second row
  // leaves the maximum alone.
  EXPECT_EQ(sheet->MaxCol(), 16384u);
  sheet->Cols.Append(1.5);
  sheet->Cols.Append(2, 3);
  sheet->Cols.Append(2);
  sheet->Cols.Append(0.7, 2);
  EXPECT_EQ(sheet->Cols.size(), 7u);
  // The widths of 2 from two calls join into one run of four, between those of 1.5 and 0.7.
  EXPECT_EQ(sheet->Cols.runs().size(), 3u);
  platform::StringWriter out;
  ASSERT_FALSE(wb.Write(out));
  std::string xml = ReadPart(out.str(), "xl/worksheets/sheet1.xml");

  std::string row1 = "<c r=\"A1\"><v>7</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>";
  for (uint64_t col = 2; col < 16384; ++col) row1 += "<c r=\"" + Letters(col) + "1\" t=\"s\"/>";
  EXPECT_EQ(Between(xml, "<row r=\"1\">", "</row>"), row1);
  EXPECT_EQ(Between(xml, "<row r=\"2\">", "</row>"),
            "<c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"/><c r=\"C2\" t=\"s\"/><c r=\"D2\"><v>7</v></c>"
            "<c r=\"E2\" t=\"s\"><v>0</v></c>");
  EXPECT_EQ(Between(xml, "<mergeCells", "</mergeCells>"),
            " count=\"2\"><mergeCell ref=\"B1:XFD1\"/><mergeCell ref=\"A2:C2\"/>");
  // The third row has no cells yet still counts in the dimension.
  EXPECT_EQ(Between(xml, "<dimension ref=\"", "\""), "A1:XFD3");
  std::string cols;
  const std::string widths[] = {"1.5", "2", "2", "2", "2", "0.7", "0.7"};
  for (int i = 0; i < 7; ++i) {
    cols += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) + "\" width=\"" + widths[i] +
            "\" style=\"0\"/>";
  }
  EXPECT_EQ(Between(xml, "<cols>", "</cols>"), cols);
}

// A code such as _x0001_ stands for a character that XML cannot carry, so a text that already
// looks like one gets its first underscore escaped as _x005F_ and reads back unchanged. Malformed
// UTF-8 becomes U+FFFD, one for each of the two bytes in the cut sequence.
TEST(AppendEscaped, KeepsEveryTextReadable) {
  struct {
    std::string in, want;
  } cases[] = {
      {"plain text", "plain text"},
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {std::string("nul\0", 4) + "\x01\x1f\r", "nul_x0000__x0001__x001F__x000D_"},
      {"_x0041_ stays", "_x005F_x0041_ stays"},
      {"_x00 and _y0041_ and snake_case", "_x00 and _y0041_ and snake_case"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE", "_xFFFE_"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendEscaped(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

}  // namespace
}  // namespace korvane::format::xlsx
