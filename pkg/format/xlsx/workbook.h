// The in-memory workbook that xlsxforge builds and then serialises as SpreadsheetML.
//
// Compact by design, since a whole document is held before anything is written: a cell is a
// 16-byte record in one flat array per sheet, a row is a start offset and a height, texts are
// interned once in the workbook's shared strings and number format codes once in its cell
// formats, both in order of first use. Cells are only ever appended to the last row of a sheet,
// which is how the conversion builds them.
//
// The empty cells that a span covers, and the column definitions of columns that only spans
// reach, are not stored: a spanning cell records how many columns it covers, and column widths
// are kept as runs of equal widths. The writer spells every covered cell and every column out,
// so memory follows the cells of the markup, not the columns its spans cover.
//
// `Cell` is the unpacked form that cell typing fills; `Sheet::AddCell` packs it.
//
// A Workbook and its sheets belong to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/format/xlsx/strings.h"
#include "pkg/platform/error.h"
#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::format::xlsx {

enum class CellType : uint8_t { String, Numeric };

// Appends `v` in plain decimal notation with the fewest digits that read back as the same
// double, never in exponent form (1.5e10 gives 15000000000). REQUIRES: v is finite.
void AppendFloat(std::string& out, double v);

struct Cell {
  std::string Value;    // the value text
  std::string NumFmt;   // number format code; empty for text cells
  std::string Formula;  // always empty here
  CellType Type = CellType::String;
  double Number = 0;    // the value of a numeric cell

  void SetFloat(double v);
  void SetString(std::string_view s);
};

struct Font {
  double Size = 0;
  std::string Name;
};
struct Alignment {
  std::string Horizontal, Vertical;
  bool WrapText = false;
  int Indent = 0, TextRotation = 0;
};
struct Border {
  std::string Left, Right, Top, Bottom;
};
struct Fill {
  std::string PatternType, FgColor, BgColor;
};
struct Style {
  Font font;
  Alignment alignment;
  Border border;
  Fill fill;
};

// The column definitions of a sheet, one per column from the first (definition i covers column
// i + 1 alone), with widths in widths of the digit "0". Held as runs of equal widths.
class ColumnWidths {
 public:
  void Clear() {
    runs_.clear();
    count_ = 0;
  }
  // Appends `n` definitions of width `width`.
  void Append(double width, size_t n = 1);
  // The number of definitions.
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  struct Run {
    double width;
    size_t count;
  };
  const std::vector<Run>& runs() const { return runs_; }

 private:
  std::vector<Run> runs_;
  size_t count_ = 0;
};

class Workbook;

class Sheet {
 public:
  const std::string& Name() const { return name_; }
  bool Selected = false;
  ColumnWidths Cols;
  std::shared_ptr<const Style> ColStyle;  // the style of every column definition

  void AddRow();
  // REQUIRES: the sheet has a row; hmerge < 2^31. Appends `c` to the last row, followed by the
  // `hmerge` empty text cells that it covers and merges with (none when hmerge is 0 or less).
  void AddCell(const Cell& c, int64_t hmerge);
  size_t RowCount() const { return rows_.size(); }
  // The number of columns that the last row fills, covered cells included.
  size_t LastRowColumns() const { return last_row_cols_; }
  // The largest number of columns that any row fills, covered cells included.
  size_t MaxCol() const { return max_col_; }
  void SetRowHeight(size_t row, double points);

 private:
  friend class Workbook;
  friend class SheetWriter;
  Sheet(Workbook* wb, std::string name) : name_(std::move(name)), wb_(wb) {}

  struct Packed {
    union {
      double number;
      uint32_t sst;  // shared-string index, kNoString for an empty text
    };
    uint32_t xf;          // cell format index
    uint32_t merge : 31;  // horizontal merge count: the empty cells that follow it
    uint32_t numeric : 1;
  };
  static_assert(sizeof(Packed) == 16);
  struct Row {
    uint64_t first;  // index of its first cell in cells_
    double height;   // points; negative when the row has no custom height
  };
  static constexpr uint32_t kNoString = UINT32_MAX;

  std::string name_;
  Workbook* wb_;
  std::vector<Row> rows_;
  std::vector<Packed> cells_;  // real cells only; covered cells are implied by `merge`
  size_t last_row_cols_ = 0;   // columns that the last row fills
  size_t max_col_ = 0;
};

class Workbook {
 public:
  Workbook() = default;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // Adds a sheet at the end. Fails on an invalid or repeated name. The pointer stays valid as
  // long as the workbook.
  platform::Result<Sheet*> AddSheet(std::string name);
  size_t SheetCount() const { return sheets_.size(); }

  // Serialises the workbook as a ZIP archive to `w`, which need not be seekable.
  // Fails with "Workbook must contains atleast one worksheet" when there is no sheet.
  [[nodiscard]] platform::Error Write(platform::Writer& w) const;

 private:
  friend class Sheet;
  friend class SheetWriter;
  uint32_t formatIndex(std::string_view code);  // cell format of a number format code, from 1

  std::vector<std::unique_ptr<Sheet>> sheets_;
  StringTable sheet_names_;  // for the test of repeated names
  StringTable strings_;
  StringTable formats_;  // number format codes, in order of first use
};

// The checks of a sheet name: 1 to 31 characters, none of : \ / ? * [ ].
[[nodiscard]] platform::Error ValidateSheetName(std::string_view name);

}  // namespace korvane::format::xlsx
