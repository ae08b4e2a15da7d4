// Page layout: turns the word boxes of one page into rows of cells.
//
// Lines: words whose baselines agree form a line; a smaller word raised or lowered inside a
// line's box (a superscript, a footnote mark) joins that line. Words that touch are one token.
//
// Blocks: lines of prose (long lines of words set with single blanks, few numbers) are rows of
// one cell each. The lines between them form blocks, and each block gets its own columns, so
// prose, code and the tables of a page do not blur each other's columns.
//
// Columns come from text edges shared by the lines of a block: the coverage profile of the
// block's tokens has valleys where left ends, right ends or centres line up over several lines.
// A valley is a column boundary when lines have a separating gap there: a gap of two blanks or
// more, or a single blank next to a number (a text column right after a number column, a dense
// statistical table, a time series). Where a single blank lies between words, nothing lines up
// there, so a sentence or a formula is never cut. A token that crosses a boundary makes its cell
// span columns; one whose neighbour in the row holds the next column only overflows, and stays
// in its own. Header words over separate columns are split by the boundaries of the rows below
// when they line up with those columns; a title that really spans keeps its span.
//
// Wrapped cells: a line whose cells only continue cells of the line above (text in columns that
// the line above fills, set at the block's line pitch) is joined to it, its text after a line
// break; so is a line just above a row whose label sits in the vertical middle of the row.
//
// Pure functions of their input; no state, safe from any thread. Time O(n log n) in the words.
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
  bool mono = false;  // set in a font of fixed pitch, whose blank is as wide as a character
  // A cell begins with this word although it touches the word before (a table set without any
  // gap between its columns).
  bool cell_start = false;
};

struct GridCell {
  int col = 0;   // first column, from 0
  int span = 1;  // number of columns covered, >= 1
  std::string text;  // lines of a wrapped cell are separated by "\n"
};

// One row: cells in column order, not overlapping, within `columns` columns; columns without a
// cell are empty. Rows of one block have the same number of columns.
struct GridRow {
  int columns = 1;
  std::vector<GridCell> cells;
};

struct Grid {
  std::vector<GridRow> rows;
};

// Lays the words of one page out as rows of cells. Words may come in any order.
Grid LayoutPage(std::vector<Word> words);

}  // namespace korvane::extract
