/*
 * Fills the workbook model row by row and turns numbers into decimal text. AddSheet checks and
 * registers a name, AddRow opens a row, and AddCell packs a cell into the sheet's flat array,
 * interning its text or format code in the workbook that the sheets share. A row stores only where
 * its cells start, so rows and cells have to be added in document order.
 */
#include "pkg/format/xlsx/workbook.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "pkg/platform/utf8.h"

namespace korvane::format::xlsx {

void AppendFloat(std::string& out, double v) {
  char buf[32];
  // Whole numbers below 1e15 fit int64_t, so the cast is exact. Negative zero is left to the
  // scientific path, which keeps its sign and gives -0.
  if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
    (void)ec;
    out.append(buf, end);
    return;
  }
  if (std::fabs(v) < 1e15 && std::fabs(v) >= 1e-5) {
    // Below 2^53 the shortest fixed form is also the fewest digits; beyond it, to_chars would
    // print the exact integer part (12345678901234567168 rather than 12345678901234567000).
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    (void)ec;
    out.append(buf, end);
    return;
  }
  // The shortest digits come from the scientific form ("d.ddde±x"); they are then laid out
  // without exponent, padded with zeros.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view s(buf, static_cast<size_t>(end - buf));
  if (s[0] == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  int exp = 0;
  // from_chars does not accept a leading plus, so it is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  char digits[20];
  size_t n = 0;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits[n++] = c;
  }
  if (n == 1 && digits[0] == '0') {
    out.push_back('0');
    return;
  }
  // The value is 0.digits × 10^(exp+1).
  long point = exp + 1;
  // 1e-7 has the digit 1 and point -6, giving 0.0000001; 1e21 has point 22 and gets 21 zeros.
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits, n);
  } else if (static_cast<size_t>(point) >= n) {
    out.append(digits, n);
    out.append(static_cast<size_t>(point) - n, '0');
  } else {
    out.append(digits, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits + point, n - static_cast<size_t>(point));
  }
}

// NumFmt is left as it is, so a format code set earlier still applies.
void Cell::SetFloat(double v) {
  Value.clear();
  AppendFloat(Value, v);
  Number = v;
  Type = CellType::Numeric;
}

void Cell::SetString(std::string_view s) {
  Value.assign(s);
  NumFmt.clear();
  Number = 0;
  Type = CellType::String;
}

void ColumnWidths::Append(double width, size_t n) {
  if (n == 0) return;
  if (!runs_.empty() && runs_.back().width == width) {
    runs_.back().count += n;
  } else {
    runs_.push_back({width, n});
  }
  count_ += n;
}

void Sheet::AddRow() {
  rows_.push_back({cells_.size(), -1});
  last_row_cols_ = 0;
}

void Sheet::AddCell(const Cell& c, int64_t hmerge) {
  Packed p{};
  if (c.Type == CellType::Numeric) {
    p.number = c.Number;
    p.numeric = 1;
    p.xf = c.NumFmt.empty() ? 0 : wb_->formatIndex(c.NumFmt);
  } else {
    // Empty texts stay out of the shared strings, whose writer reads the first and last character
    // of each entry.
    p.sst = c.Value.empty() ? kNoString : wb_->strings_.Intern(c.Value);
    p.xf = 0;
  }
  p.merge = hmerge > 0 ? static_cast<uint32_t>(hmerge) : 0;
  cells_.push_back(p);
  last_row_cols_ += 1 + p.merge;
  if (last_row_cols_ > max_col_) max_col_ = last_row_cols_;
}

void Sheet::SetRowHeight(size_t row, double points) { rows_[row].height = points; }

// Index 0 is the default format, so the first code gets 1; styles() writes its records in the same
// order.
uint32_t Workbook::formatIndex(std::string_view code) { return formats_.Intern(code) + 1; }

platform::Error ValidateSheetName(std::string_view name) {
  size_t chars = 0;
  // Counts code points, not bytes, so an accented letter in UTF-8 can be one character.
  for (size_t i = 0; i < name.size(); ++chars) i += platform::DecodeRune(name.substr(i)).size;
  if (chars == 0) return platform::NewError("sheet name must be at least one character long");
  if (chars > 31) {
    return platform::Errorf(
        "sheet name must be 31 or fewer characters long.  It is currently '{}' characters long", chars);
  }
  size_t bad = name.find_first_of(":\\/?*[]");
  if (bad != std::string_view::npos) {
    return platform::Errorf(
        "sheet name must not contain any restricted characters : \\ / ? * [ ] but contains '{}'", name[bad]);
  }
  return {};
}

platform::Result<Sheet*> Workbook::AddSheet(std::string name) {
  if (auto err = ValidateSheetName(name)) return err;
  // sheet_names_ and sheets_ grow in step: a new name gets the index its sheet will have, a
  // repeated one a lower index.
  if (sheet_names_.Intern(name) != sheets_.size()) return platform::Errorf("duplicate sheet name '{}'.", name);
  sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(this, std::move(name))));
  return sheets_.back().get();
}

}  // namespace korvane::format::xlsx
