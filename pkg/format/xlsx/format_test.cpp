#include "pkg/format/xlsx/format.h"

#include <gtest/gtest.h>

namespace korvane::format::xlsx {
namespace {

struct TypingCase {
  std::string text;
  bool number;
  std::string value;  // the cell's value text
  std::string code;   // its number format code
};

TEST(SetCellValue, TypesByTheFirstMatchingRule) {
  const TypingCase cases[] = {
      // Outcomes by rule.
      {"0", true, "0", "0"},
      {"00", true, "0", "00"},
      {"007", true, "7", "000"},
      {"0001", true, "1", "0000"},
      {"-007", true, "-7", "0"},
      {"01.50", true, "1.5", "0.00"},
      {"3.14159", true, "3.14159", "0.00000"},
      {"1.50", true, "1.5", "0.00"},
      {"-0", true, "-0", "0"},
      {"1,234", true, "1234", "#,##0"},
      {"-1,234.5", true, "-1234.5", "#,##0.0"},
      {"12,345,678.125", true, "12345678.125", "#,##0.000"},
      {"12%", true, "0.12", "0%"},
      {"12.50%", true, "0.125", "0.00%"},
      {"57%", true, "0.5700000000000001", "0%"},
      {"1.5e3", true, "1500", "0.0E+0"},
      {"2E-3", true, "0.002", "0E+0"},
      {"1.5e10", true, "15000000000", "0.0E+0"},
      {"1e-7", true, "0.0000001", "0E+0"},
      {"1e-400", true, "0", "0E+0"},
      {"12345678901234567890", true, "12345678901234567000", "0"},
      {"0.12345678901234567890", true, "0.12345678901234568", "0.00000000000000000000"},
      // Currency symbols.
      {"$5", true, "5", "$0"},
      {"-$5.25", true, "-5.25", "$0.00"},
      {"5.25€", true, "5.25", "0.00€"},
      {"$007", true, "7", "$0"},
      {"$5$", true, "5", "$0"},
      {"£3.5", true, "3.5", "£0.0"},
      {"¥100", true, "100", "¥0"},
      {"₹12", true, "12", "₹0"},
      {"₿1", true, "1", "₿0"},
      {"฿20", true, "20", "฿0"},
      {"20﷼", true, "20", "0﷼"},
      {"￥7", true, "7", "￥0"},
      {"$-5", true, "-5", "$0"},
      // Stored as text.
      {"", false, "", ""},
      {"1234,567", false, "1234,567", ""},
      {"12,34", false, "12,34", ""},
      {"+5", false, "+5", ""},
      {" 5", false, " 5", ""},
      {"5 ", false, "5 ", ""},
      {"5\n", false, "5\n", ""},
      {"1 000", false, "1 000", ""},
      {"\t5", false, "\t5", ""},
      {".5", false, ".5", ""},
      {"5.", false, "5.", ""},
      {"1,000%", false, "1,000%", ""},
      {"1.5e", false, "1.5e", ""},
      {"1e400", false, "1e400", ""},
      {"-1e400", false, "-1e400", ""},
      {"$1e400", false, "$1e400", ""},
      {"1" + std::string(309, '0'), false, "1" + std::string(309, '0'), ""},
      {"-1" + std::string(309, '0') + ".5", false, "-1" + std::string(309, '0') + ".5", ""},
      {"1" + std::string(309, '0') + "%", false, "1" + std::string(309, '0') + "%", ""},  // infinite before scaling
      {"$1" + std::string(309, '0'), false, "$1" + std::string(309, '0'), ""},
      {"$1,234.56", false, "$1,234.56", ""},
      {"$12%", false, "$12%", ""},
      {"R$5", false, "R$5", ""},
      {"$", false, "$", ""},
      {"5$5", false, "5$5", ""},
      {"USD5", false, "USD5", ""},
      {"--5", false, "--5", ""},
      {"\xD9\xA3", false, "\xD9\xA3", ""},          // ARABIC-INDIC DIGIT THREE
      {"\xEF\xBC\x95", false, "\xEF\xBC\x95", ""},  // FULLWIDTH DIGIT FIVE
      {"5\xE2\x82", false, "5\xE2\x82", ""},        // a cut-off euro sign
      {"abc", false, "abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    Cell cell;
    cell.Formula = "stale";
    cell.NumFmt = "stale";
    setCellValue(cell, c.text);
    EXPECT_EQ(cell.Type, c.number ? CellType::Numeric : CellType::String);
    EXPECT_EQ(cell.Value, c.value);
    EXPECT_EQ(cell.NumFmt, c.code);
    EXPECT_EQ(cell.Formula, "");
  }
}

TEST(SetCellValue, NumberBecomesTextAgain) {
  Cell cell;
  setCellValue(cell, "1.25");
  setCellValue(cell, "n/a");
  EXPECT_EQ(cell.Type, CellType::String);
  EXPECT_EQ(cell.Value, "n/a");
  EXPECT_EQ(cell.NumFmt, "");
}

TEST(NumberFromString, ScalesByTheDoubleNearestOneHundredth) {
  EXPECT_EQ(numberFromString("57%"), 57 * 0.01);
  EXPECT_NE(numberFromString("57%"), 0.57);
  EXPECT_EQ(numberFromString("12%"), 0.12);
  EXPECT_EQ(numberFromString("1,234.5"), 1234.5);
  EXPECT_EQ(numberFromString("-$5.25"), -5.25);
  EXPECT_EQ(numberFromString("007"), 7);
}

TEST(CorrectDecimal, AdjustsTheZeros) {
  struct {
    std::string base;
    size_t places;
    std::string want;
  } cases[] = {
      {"0.00", 0, "0"},         {"0.00", 3, "0.000"},   {"0.00", 1, "0.0"},
      {"#,##0.00", 0, "#,##0"}, {"0.00%", 2, "0.00%"},  {"0.00E+0", 0, "0E+0"},
      {"00", 4, "0000"},        {"00", 2, "00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(correctDecimal(c.base, c.places), c.want) << c.base << " " << c.places;
  }
}

TEST(CurrencySymbol, FrontBeforeBehind) {
  struct {
    std::string text;
    std::string symbol;
    SymbolPosition position;
  } cases[] = {
      {"$5", "$", SymbolPosition::Front},        {"-$5", "$", SymbolPosition::Front},
      {"5€", "€", SymbolPosition::Behind},       {"€5$", "€", SymbolPosition::Front},
      {"--$5", "", SymbolPosition::None},        {"R$5", "", SymbolPosition::None},
      {"", "", SymbolPosition::None},            {"-", "", SymbolPosition::None},
      {"5\xE2\x82", "", SymbolPosition::None},
  };
  for (const auto& c : cases) {
    auto got = currencySymbol(c.text);
    EXPECT_EQ(got.position, c.position) << c.text;
    if (c.position != SymbolPosition::None) {
      EXPECT_EQ(got.symbol, c.symbol) << c.text;
    }
  }
}

TEST(CurrencySymbol, CategoryScHasSixtyTwoCodePoints) {
  int n = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) n += isCurrencySymbol(cp);
  EXPECT_EQ(n, 62);
  EXPECT_FALSE(isCurrencySymbol(0x20C0));  // som sign, added after 13.0
  EXPECT_FALSE(isCurrencySymbol('R'));
}

}  // namespace
}  // namespace korvane::format::xlsx
