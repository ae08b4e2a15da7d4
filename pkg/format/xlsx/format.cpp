#include "pkg/format/xlsx/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/utf8.h"

namespace korvane::format::xlsx {
namespace {

// Compiles a constant pattern; one that does not compile stops the process.
const RE2& mustCompile(const std::string& pattern) {
  auto* re = new RE2(pattern);  // lives as long as the process
  if (!re->ok()) {
    platform::Logf("regexp: Compile({}): {}", platform::Quote(pattern), re->error());
    std::exit(1);
  }
  return *re;
}

const std::string fracPart = R"((?:\.(\d+))?)";

bool isNotNumberChar(unsigned char c) {
  return !((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || c == '-' || c == '+');
}

}  // namespace

const RE2& leadingZero = mustCompile(R"(^(0+\d+)$)");
const RE2& general = mustCompile(R"(^-?\d+)" + fracPart + "$");
const RE2& comma = mustCompile(R"(^-?\d{1,3}(?:,\d{3})+)" + fracPart + "$");
const RE2& percent = mustCompile(R"(^-?\d+)" + fracPart + "%$");
const RE2& scientific = mustCompile(R"(^-?\d+)" + fracPart + R"([eE][+-]?\d+$)");
const RE2& notNumberRegexp = mustCompile(R"([^0-9\.Ee\-+])");

bool isCurrencySymbol(char32_t cp) {
  // General category Sc as of Unicode 13.0: 62 code points.
  switch (cp) {
    case 0x0024: case 0x00A2: case 0x00A3: case 0x00A4: case 0x00A5: case 0x058F: case 0x060B:
    case 0x07FE: case 0x07FF: case 0x09F2: case 0x09F3: case 0x09FB: case 0x0AF1: case 0x0BF9:
    case 0x0E3F: case 0x17DB: case 0xA838: case 0xFDFC: case 0xFE69: case 0xFF04: case 0xFFE0:
    case 0xFFE1: case 0xFFE5: case 0xFFE6: case 0x11FDD: case 0x11FDE: case 0x11FDF:
    case 0x11FE0: case 0x1E2FF: case 0x1ECB0:
      return true;
    default:
      return cp >= 0x20A0 && cp <= 0x20BF;
  }
}

CurrencySymbol currencySymbol(std::string_view s) {
  auto first = platform::DecodeRune(s);
  if (first.size > 0 && first.cp != platform::kRuneError && isCurrencySymbol(first.cp)) {
    return {s.substr(0, first.size), SymbolPosition::Front};
  }
  if (!s.empty() && s[0] == '-') {
    auto second = platform::DecodeRune(s.substr(1));
    if (second.size > 0 && second.cp != platform::kRuneError && isCurrencySymbol(second.cp)) {
      return {s.substr(1, second.size), SymbolPosition::Front};
    }
  }
  auto last = platform::DecodeLastRune(s);
  if (last.size > 0 && last.cp != platform::kRuneError && isCurrencySymbol(last.cp)) {
    return {s.substr(s.size() - last.size), SymbolPosition::Behind};
  }
  return {{}, SymbolPosition::None};
}

std::string correctDecimal(std::string_view excelFormat, size_t decimalPlaces) {
  std::string_view from = decimalPlaces == 0 ? ".00" : "00";
  std::string out;
  out.reserve(excelFormat.size() + decimalPlaces);
  for (size_t i = 0; i < excelFormat.size();) {
    if (excelFormat.substr(i, from.size()) == from) {
      out.append(decimalPlaces, '0');
      i += from.size();
    } else {
      out.push_back(excelFormat[i++]);
    }
  }
  return out;
}

double numberFromString(std::string_view numberString) {
  double scaleFactor = numberString.find('%') != std::string_view::npos ? 0.01 : 1;
  // The removal of what notNumberRegexp matches, done by hand: the class is plain ASCII, and a
  // character outside ASCII is removed whole either way since all of its bytes are >= 0x80.
  std::string clean;
  bool needsCleaning = false;
  for (unsigned char c : numberString) needsCleaning |= isNotNumberChar(c);
  if (needsCleaning) {
    clean.reserve(numberString.size());
    for (unsigned char c : numberString) {
      if (!isNotNumberChar(c)) clean.push_back(static_cast<char>(c));
    }
    numberString = clean;
  }
  if (!numberString.empty() && numberString[0] == '+') numberString.remove_prefix(1);
  double v = 0;
  const char* end = numberString.data() + numberString.size();
  auto [ptr, ec] = std::from_chars(numberString.data(), end, v);
  if (ptr != end) return 0;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone on overflow and underflow; strtod rounds them (to an infinity,
    // or to zero or a subnormal). The text holds only digits, signs, "." and "e" here.
    v = std::strtod(std::string(numberString).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return 0;
  }
  return v * scaleFactor;
}

namespace {

// The length of the fraction digits (capture group 1) of a text that a pattern matched: the
// digits after its ".", if any. Every pattern but leadingZero has this one group, and "." can
// stand only before the fraction.
size_t fractionDigits(std::string_view matched) {
  size_t dot = matched.find('.');
  if (dot == std::string_view::npos) return 0;
  size_t n = 0;
  for (size_t i = dot + 1; i < matched.size() && matched[i] >= '0' && matched[i] <= '9'; ++i) ++n;
  return n;
}

// Which patterns of the format table can match at all, from the characters the text holds.
// A pattern ruled out here cannot match, so skipping it changes no outcome; it only saves the
// pattern tests that the typical cell would fail.
struct Shape {
  bool leadingZero = false, general = false, comma = false, percent = false, scientific = false;
};

Shape shapeOf(std::string_view s) {
  Shape sh;
  if (s.empty()) return sh;
  bool first = (s[0] >= '0' && s[0] <= '9') || (s[0] == '-' && s.size() > 1 && s[1] >= '0' && s[1] <= '9');
  if (!first) return sh;
  bool digitsOnly = true, hasComma = false, hasPercent = false, hasExp = false, other = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') continue;
    digitsOnly = false;
    if (c == ',') {
      hasComma = true;
    } else if (c == '%') {
      hasPercent = true;
    } else if (c == 'e' || c == 'E') {
      hasExp = true;
    } else if (c != '.' && c != '-' && c != '+') {
      other = true;
    }
  }
  if (other) return sh;
  sh.leadingZero = digitsOnly && s[0] == '0';
  sh.general = !hasComma && !hasPercent && !hasExp;
  sh.comma = hasComma && !hasPercent && !hasExp;
  sh.percent = hasPercent && !hasComma && !hasExp;
  sh.scientific = hasExp && !hasComma && !hasPercent;
  return sh;
}

}  // namespace

ParsedNumber parseStringAsNumber(std::string_view numberString) {
  auto finite = [](ParsedNumber p) {
    if (!std::isfinite(p.number)) return ParsedNumber{};
    return p;
  };
  Shape sh = shapeOf(numberString);
  const struct {
    bool possible;
    const RE2* pattern;
    std::string_view excelFormat;
  } formats[] = {
      {sh.leadingZero, &leadingZero, "00"},   {sh.general, &general, "0.00"},
      {sh.comma, &comma, "#,##0.00"},         {sh.percent, &percent, "0.00%"},
      {sh.scientific, &scientific, "0.00E+0"},
  };
  for (const auto& f : formats) {
    if (!f.possible || !RE2::PartialMatch(numberString, *f.pattern)) continue;
    size_t decimalPlaces = f.pattern == &leadingZero ? numberString.size() : fractionDigits(numberString);
    return finite({numberFromString(numberString), correctDecimal(f.excelFormat, decimalPlaces), true});
  }
  auto [symbol, position] = currencySymbol(numberString);
  if (position == SymbolPosition::None) return {};
  std::string noCurrencyString;
  noCurrencyString.reserve(numberString.size());
  for (size_t i = 0; i < numberString.size();) {
    if (numberString.substr(i, symbol.size()) == symbol) {
      i += symbol.size();
    } else {
      noCurrencyString.push_back(numberString[i++]);
    }
  }
  if (!shapeOf(noCurrencyString).general || !RE2::PartialMatch(noCurrencyString, general)) return {};
  std::string f = correctDecimal("0.00", fractionDigits(noCurrencyString));
  std::string code = position == SymbolPosition::Front ? std::string(symbol) + f : f + std::string(symbol);
  return finite({numberFromString(numberString), std::move(code), true});
}

void setCellValue(Cell& cell, std::string_view value) {
  ParsedNumber p = parseStringAsNumber(value);
  if (p.ok) {
    cell.SetFloat(p.number);
    cell.NumFmt = std::move(p.format);
    cell.Formula.clear();
    return;
  }
  cell.SetString(value);
  cell.Formula.clear();
}

}  // namespace korvane::format::xlsx
