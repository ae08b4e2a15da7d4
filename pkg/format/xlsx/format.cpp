#include "pkg/format/xlsx/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"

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

struct FormatEntry {
  const RE2* pattern;
  std::string_view excelFormat;
};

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
  std::string clean;
  bool needsCleaning = false;
  for (unsigned char c : numberString) needsCleaning |= isNotNumberChar(c);
  if (needsCleaning) {
    clean.assign(numberString);
    RE2::GlobalReplace(&clean, notNumberRegexp, "");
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

ParsedNumber parseStringAsNumber(std::string_view numberString) {
  // Every pattern of the table needs a digit, or "-" and a digit, in front; other texts skip
  // straight to the currency rule.
  const FormatEntry formats[] = {
      {&leadingZero, "00"}, {&general, "0.00"}, {&comma, "#,##0.00"},
      {&percent, "0.00%"},  {&scientific, "0.00E+0"},
  };
  auto finite = [](ParsedNumber p) {
    if (!std::isfinite(p.number)) return ParsedNumber{};
    return p;
  };
  bool digitFirst = !numberString.empty() &&
                    ((numberString[0] >= '0' && numberString[0] <= '9') ||
                     (numberString[0] == '-' && numberString.size() > 1 && numberString[1] >= '0' &&
                      numberString[1] <= '9'));
  if (digitFirst) {
    for (const auto& f : formats) {
      re2::StringPiece group;
      if (RE2::PartialMatch(numberString, *f.pattern, &group)) {
        return finite({numberFromString(numberString), correctDecimal(f.excelFormat, group.size()), true});
      }
    }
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
  re2::StringPiece group;
  if (!RE2::PartialMatch(noCurrencyString, general, &group)) return {};
  std::string f = correctDecimal("0.00", group.size());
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
