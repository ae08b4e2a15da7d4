// Page layout: turns the word boxes of one page into a grid of rows and columns.
//
// Rows are the page's text lines: words are grouped by vertical overlap, so small baseline
// shifts, superscripts and subscripts stay on their line. Within a line, words closer than a
// word gap form a run (the atomic piece of a cell). Columns come from the white space that the
// lines share: the x coverage of the runs of lines with two or more runs is a profile whose
// deep valleys are the column boundaries; left-, right- and centre-aligned columns each form one
// hill of that profile. Every run of every line is then placed on the columns it crosses, and a
// run that crosses a boundary becomes one cell with a colspan.
//
// Pure functions of their input; no state, safe from any thread.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace korvane::extract {

// One word box as the PDF text layer gives it. Coordinates in points, y grows downwards.
struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;         // UTF-8, no blanks
  bool space_after = false; // the text layer saw a blank between this word and the next one
  int order = 0;            // position in the text layer's order: space_after is about order + 1
  // The baseline's y and the font size; NaN and 0 when not known (the layout then takes them
  // from the box).
  double base = std::numeric_limits<double>::quiet_NaN();
  double size = 0;
};

struct GridCell {
  int col = 0;   // first column, from 0
  int span = 1;  // number of columns covered, >= 1
  std::string text;
};

// One row: cells in column order, not overlapping; columns without a cell are empty.
using GridRow = std::vector<GridCell>;

struct Grid {
  int columns = 0;  // 0 only when there are no rows
  std::vector<GridRow> rows;
};

// Lays the words of one page out as a grid. Words may come in any order.
Grid LayoutPage(std::vector<Word> words);

}  // namespace korvane::extract
