// Cell typing: decides whether a cell's text is a number and, if so, which spreadsheet number
// format code reproduces its look (decimals, thousands separators, percent sign, exponent,
// leading zeros, a currency symbol).
//
// The patterns are RE2 expressions compiled once at program initialisation (a pattern that does
// not compile stops the process) and read-only afterwards; every function here may be called
// from any thread. Only `setCellValue` writes, and only to the cell it is given.
#pragma once

#include <string>
#include <string_view>

#include <re2/re2.h>

#include "pkg/format/xlsx/workbook.h"

namespace korvane::format::xlsx {

extern const RE2& leadingZero;
extern const RE2& general;
extern const RE2& comma;
extern const RE2& percent;
extern const RE2& scientific;
extern const RE2& notNumberRegexp;

struct ParsedNumber {
  double number = 0;
  std::string format;
  bool ok = false;
};

// The decision. A recognised text whose value lies beyond the largest finite double is not a
// number (it stays text): a spreadsheet cell cannot hold an infinity.
ParsedNumber parseStringAsNumber(std::string_view numberString);

// The value of a recognised text: scaled by the double nearest 0.01 when it holds "%".
double numberFromString(std::string_view numberString);

enum class SymbolPosition { Front, None, Behind };
struct CurrencySymbol {
  std::string_view symbol;  // a view into the argument
  SymbolPosition position = SymbolPosition::None;
};
// The currency symbol (general category Sc, Unicode 13.0) in front of (possibly after a "-") or
// behind the number.
CurrencySymbol currencySymbol(std::string_view numberString);
bool isCurrencySymbol(char32_t cp);

// The base code adjusted to the number of decimals: ".00" removed for none, "00" replaced by
// that many zeros otherwise.
std::string correctDecimal(std::string_view excelFormat, size_t decimalPlaces);

// Types `value` into `cell`: a number cell with its format code, or a text cell holding `value`.
void setCellValue(Cell& cell, std::string_view value);

}  // namespace korvane::format::xlsx
