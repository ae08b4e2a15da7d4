// The in-memory workbook that xlsxforge builds and then serialises as SpreadsheetML.
//
// Compact by design, since a whole document is held before anything is written: a cell is a
// 16-byte record in one flat array per sheet (its column is its place in the row), a row is a
// start offset and a height, texts are interned once in the workbook's shared strings and
// number format codes once in its cell formats, both in order of first use. Cells are only ever
// appended to the last row of a sheet, which is how the conversion builds them.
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

// A column definition: columns Min..Max (from 1), width in widths of the digit "0".
struct Col {
  int64_t Min = 0, Max = 0;
  double Width = 0;
  std::shared_ptr<const Style> style;
};

class Workbook;

class Sheet {
 public:
  const std::string& Name() const { return name_; }
  bool Selected = false;
  std::vector<Col> Cols;

  void AddRow();
  // REQUIRES: the sheet has a row. Appends to the last row; `hmerge` is the number of further
  // columns to the right that the cell covers (none when 0 or less).
  void AddCell(const Cell& c, int64_t hmerge);
  size_t RowCount() const { return rows_.size(); }
  // The largest number of cells in any row.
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
    uint32_t merge : 31;  // horizontal merge count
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
  std::vector<Packed> cells_;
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
  StringTable sheetNames_;  // for the test of repeated names
  StringTable strings_;
  StringTable formats_;  // number format codes, in order of first use
};

// The checks of a sheet name: 1 to 31 characters, none of : \ / ? * [ ].
[[nodiscard]] platform::Error ValidateSheetName(std::string_view name);

}  // namespace korvane::format::xlsx
