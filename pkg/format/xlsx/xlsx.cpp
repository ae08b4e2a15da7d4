#include "pkg/format/xlsx/xlsx.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <variant>
#include <vector>

#include "pkg/format/table/tokenizer.h"
#include "pkg/format/xlsx/events.h"
#include "pkg/format/xlsx/format.h"
#include "pkg/format/xlsx/mapping_calibri.h"
#include "pkg/platform/log.h"
#include "pkg/platform/pipe.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/utf8.h"

namespace korvane::format::xlsx {

std::string singleSheetName = "Tables";

namespace {

// What a sheet can hold; markup beyond it ends the reading like malformed markup does.
constexpr int64_t kMaxColumns = table::kMaxColspan;  // 16384, column XFD
constexpr size_t kMaxRows = 1048576;

// One line in centimetres, and points to the centimetre.
constexpr double kLineHeightCm = 0.5014647915413004;
constexpr double kPointsPerCm = 28.3464567;

[[noreturn]] void abortConversion(const std::string& message) {
  platform::Log(message);
  std::_Exit(2);  // no static destructors while the other thread copies
}

class Converter {
 public:
  explicit Converter(mode m) : mode_(m) {}

  // Each fails when the markup goes beyond what a sheet can hold.
  platform::Error tableStart(const table::TableStart& e);
  platform::Error cell(const table::Cell& e, const TypedEvent& typed);
  platform::Error rowEnd();
  void tableEnd();

  Workbook wb;

 private:
  Sheet* addSheet(std::string name) {
    auto maybe = wb.AddSheet(std::move(name));
    if (!maybe) abortConversion("Failed to add sheet: " + maybe.error().message());
    if (wb.SheetCount() == 1) (*maybe)->Selected = true;
    return *maybe;
  }
  void raiseHeight(int64_t n) {
    size_t i = static_cast<size_t>(rowCounter_);
    if (i >= maxRowHeight_.size()) maxRowHeight_.resize(i + 1, 0);
    if (n > maxRowHeight_[i]) {
      maxRowHeight_[i] = n;
      settled_ = std::min(settled_, i);
    }
  }

  mode mode_;
  Sheet* sheet_ = nullptr;
  bool have_row_ = false;
  int64_t columnCounter_ = 0;
  int64_t rowCounter_ = 0;
  std::vector<double> maxColumnWidth_;
  std::vector<int64_t> maxRowHeight_;
  // Rows below this index have the height that their maxRowHeight_ entry gives; a table end
  // only recomputes the rest. Keeps single mode linear in the number of rows.
  size_t settled_ = 0;
};

platform::Error tooManyRows(const Sheet& s) {
  return platform::Errorf("sheet {} is full: it holds {} rows", platform::Quote(s.Name()), kMaxRows);
}

platform::Error Converter::tableStart(const table::TableStart& e) {
  if (mode_ == single) {
    if (sheet_ == nullptr) sheet_ = addSheet(singleSheetName);
  } else {
    sheet_ = addSheet("Page " + std::to_string(e.Page));
    rowCounter_ = 0;
    maxColumnWidth_.clear();
    maxRowHeight_.clear();
    settled_ = 0;
  }
  if (sheet_->RowCount() >= kMaxRows) return tooManyRows(*sheet_);
  sheet_->AddRow();
  have_row_ = true;
  columnCounter_ = 0;
  return {};
}

platform::Error Converter::cell(const table::Cell& e, const TypedEvent& typed) {
  if (!have_row_) return {};  // no table has started: nothing to put it in
  // A width below 1 takes one column and makes no merge.
  int64_t span = std::max<int64_t>(e.Width, 1);
  // The bound is on the row's own columns: after a table end that no row end preceded, the row
  // keeps its cells while the column count starts again at 0.
  if (span > kMaxColumns - static_cast<int64_t>(sheet_->LastRowColumns())) {
    return platform::Errorf("row {} of sheet {} goes beyond column XFD", sheet_->RowCount(),
                            platform::Quote(sheet_->Name()));
  }
  if (e.Width <= 1) {
    size_t col = static_cast<size_t>(columnCounter_);
    if (col >= maxColumnWidth_.size()) maxColumnWidth_.resize(col + 1, 0);
    if (typed.width > maxColumnWidth_[col]) maxColumnWidth_[col] = typed.width;
  }
  raiseHeight(typed.lines);
  // The covered cells come with the spanning one and cost nothing of their own.
  sheet_->AddCell(typed.cell, span - 1);
  columnCounter_ += span;
  return {};
}

platform::Error Converter::rowEnd() {
  if (!have_row_) return {};
  if (sheet_->RowCount() >= kMaxRows) return tooManyRows(*sheet_);
  sheet_->AddRow();
  ++rowCounter_;
  columnCounter_ = 0;
  return {};
}

void Converter::tableEnd() {
  if (!have_row_) return;
  // One definition per column up to the last that any row of the sheet fills, each as wide as
  // the widest cell measured in it, or 2 where none was. Only the measured columns are walked:
  // the rest, which spans alone reach, make one run.
  ColumnWidths& cols = sheet_->Cols;
  size_t n = sheet_->MaxCol();
  size_t measured = std::min(maxColumnWidth_.size(), n);
  cols.Clear();
  for (size_t i = 0; i < measured; ++i) cols.Append(maxColumnWidth_[i] == 0 ? 2 : maxColumnWidth_[i]);
  cols.Append(2, n - measured);
  sheet_->ColStyle = fontStyle(11, "Calibri");
  for (size_t i = settled_; i < sheet_->RowCount(); ++i) {
    int64_t h = i < maxRowHeight_.size() ? maxRowHeight_[i] : 0;
    if (h == 0) h = 1;
    sheet_->SetRowHeight(i, static_cast<double>(h) * kLineHeightCm * kPointsPerCm);
  }
  settled_ = sheet_->RowCount();
  ++rowCounter_;
  columnCounter_ = 0;
}

// The longest cause that the log line of an early stop shows; an exception element's text can be
// as long as a token.
constexpr size_t kMaxLoggedCause = 1024;

// One log line naming what stopped the reading early, quoted so that it stays one line.
void logStop(std::string_view cause) {
  size_t keep = cause.size();
  if (keep > kMaxLoggedCause) {
    keep = kMaxLoggedCause;
    while (keep > 0 && (static_cast<unsigned char>(cause[keep]) & 0xC0) == 0x80) --keep;  // whole characters
  }
  std::string more;
  if (keep < cause.size()) more = fmt::format(" and {} more bytes", cause.size() - keep);
  platform::Logf("Stopped reading the markup early, writing what came before: {}{}",
                 platform::Quote(cause.substr(0, keep)), more);
}

}  // namespace

std::shared_ptr<const Style> fontStyle(double size, std::string name) {
  auto s = std::make_shared<Style>();
  s->font.Size = size;
  s->font.Name = std::move(name);
  s->alignment.Horizontal = "general";
  s->alignment.Vertical = "bottom";
  s->alignment.WrapText = true;
  s->border = {"none", "none", "none", "none"};
  s->fill.PatternType = "none";
  return s;
}

double calculateWidth(std::string_view s) {
  int64_t length = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      length += characterMapping[c];
      ++i;
      continue;
    }
    auto r = platform::DecodeRune(s.substr(i));
    length += characterMapping[r.cp];
    i += r.size;
  }
  return static_cast<double>(length) * 1.15 / kDigitWidth + 0.7;
}

int64_t calculateHeight(std::string_view s) { return std::count(s.begin(), s.end(), '\n') + 1; }

platform::Error copyAsXLSX(platform::Writer& out, platform::Reader& in, mode m) {
  Converter conv(m);
  {
    // Reads to the end of the markup or its first failure, which is logged but not returned:
    // the workbook read so far is written either way.
    TypedEvents events(in);
    platform::Error stop;
    while (!stop) {
      auto& batch = events.Next();
      if (batch.empty()) {
        if (events.Err() != platform::ErrEOF) stop = events.Err();
        break;
      }
      for (const TypedEvent& e : batch) {
        if (auto* t = std::get_if<table::TableStart>(&e.token)) {
          stop = conv.tableStart(*t);
        } else if (auto* c = std::get_if<table::Cell>(&e.token)) {
          stop = conv.cell(*c, e);
        } else if (std::holds_alternative<table::RowEnd>(e.token)) {
          stop = conv.rowEnd();
        } else if (std::holds_alternative<table::TableEnd>(e.token)) {
          conv.tableEnd();
        }
        if (stop) break;
      }
    }
    if (stop) logStop(stop.message());
  }
  return conv.wb.Write(out);
}

std::shared_ptr<platform::ReadCloser> fromHTML(std::shared_ptr<platform::Reader> in, mode m) {
  auto [r, w] = platform::NewPipe();
  std::thread([in = std::move(in), w = w, m] {
    platform::Error err = copyAsXLSX(*w, *in, m);
    if (err) {
      (void)w->CloseWithError(err);
    } else {
      (void)w->Close();
    }
  }).detach();
  return r;
}

std::shared_ptr<platform::ReadCloser> FromHTMLSingleSheet(std::shared_ptr<platform::Reader> in) {
  return fromHTML(std::move(in), single);
}

std::shared_ptr<platform::ReadCloser> FromHTMLMultipleSheet(std::shared_ptr<platform::Reader> in) {
  return fromHTML(std::move(in), multiple);
}

}  // namespace korvane::format::xlsx
