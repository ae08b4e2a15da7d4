#include "extract/layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <string>
#include <vector>

namespace korvane::extract {
namespace {

// Word boxes as a 10 pt font gives them: 1.16 em high, 0.55 em per character, blanks of
// 0.3 em between the words of a phrase.
constexpr double kSize = 10, kHeight = 11.6, kChar = 5.5, kBlank = 3;

struct Placed {
  double x;         // left edge of the phrase; negative: right edge (right-aligned)
  double baseline;  // top of the box
  std::string text; // a phrase; its words are separate boxes
  double size = kSize;
};

std::vector<Word> Boxes(const std::vector<Placed>& placed) {
  std::vector<Word> words;
  for (const auto& p : placed) {
    double scale = p.size / kSize;
    double width = 0;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.text.size()) {
      size_t end = p.text.find(' ', start);
      if (end == std::string::npos) end = p.text.size();
      parts.push_back(p.text.substr(start, end - start));
      start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      width += parts[i].size() * kChar * scale + (i ? kBlank * scale : 0);
    }
    double x = p.x >= 0 ? p.x : -p.x - width;
    for (size_t i = 0; i < parts.size(); ++i) {
      double w = parts[i].size() * kChar * scale;
      words.push_back(Word{x, p.baseline, x + w, p.baseline + kHeight * scale, parts[i],
                           i + 1 < parts.size(), static_cast<int>(words.size())});
      x += w + kBlank * scale;
    }
  }
  return words;
}

// Rows on lines, cells separated by "|", a colspan written as "{n}" before the text, the lines
// of a wrapped cell separated by "/".
std::string Render(const Grid& g) {
  std::string out;
  for (const auto& row : g.rows) {
    int col = 0;
    std::string line;
    for (const auto& c : row.cells) {
      for (; col < c.col; ++col) line += "|";
      if (c.span > 1) line += "{" + std::to_string(c.span) + "}";
      std::string text = c.text;
      std::replace(text.begin(), text.end(), '\n', '/');
      line += text;
      col = c.col + c.span;
      if (col < row.columns) line += "|";
    }
    for (; col + 1 < row.columns; ++col) line += "|";
    out += line + "\n";
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<Placed> words;
  std::string want;
};

TEST(LayoutPage, Tables) {
  const std::vector<Case> cases = {
      {"left text, right-aligned numbers",
       {{72, 100, "Name"}, {-300, 100, "Amount"},
        {72, 114, "Ann"}, {-300, 114, "1,234.50"},
        {72, 128, "Bartholomew Smith"}, {-300, 128, "7.00"},
        {72, 142, "Cy"}, {-300, 142, "12,345,678.90"}},
       "Name|Amount\nAnn|1,234.50\nBartholomew Smith|7.00\nCy|12,345,678.90\n"},
      {"centred column between others",
       {{72, 100, "a"}, {180, 100, "mid"}, {-320, 100, "1"},
        {72, 114, "bb"}, {166.25, 114, "centred"}, {-320, 114, "22"},
        {72, 128, "c"}, {185.5, 128, "x"}, {-320, 128, "333"}},
       "a|mid|1\nbb|centred|22\nc|x|333\n"},
      {"empty cells and a sparse column",
       {{72, 100, "k1"}, {150, 100, "v1"}, {250, 100, "w1"},
        {72, 114, "k2"}, {250, 114, "w2"},
        {72, 128, "k3"}, {150, 128, "v3"},
        {72, 142, "k4"}, {250, 142, "w4"}},
       "k1|v1|w1\nk2||w2\nk3|v3|\nk4||w4\n"},
      {"title over the whole table and a heading over two columns",
       {{72, 80, "Quarterly results of the company in 2024", 14},
        {150, 100, "First half of year"},
        {72, 114, "Item"}, {-200, 114, "Q1"}, {-260, 114, "Q2"}, {-330, 114, "Total"},
        {72, 128, "Rent"}, {-200, 128, "1,000"}, {-260, 128, "1,100"}, {-330, 128, "2,100"},
        {72, 142, "Power"}, {-200, 142, "250"}, {-260, 142, "275"}, {-330, 142, "525"}},
       "{4}Quarterly results of the company in 2024\n|{2}First half of year|\n"
       "Item|Q1|Q2|Total\nRent|1,000|1,100|2,100\nPower|250|275|525\n"},
      {"superscript and shifted baseline stay on their line",
       {{72, 100, "Sales"}, {99.5, 98, "1", 6}, {-250, 100, "12 %"},
        {72, 114, "Costs"}, {-250, 115.5, "8 %"}},
       "Sales1|12 %\nCosts|8 %\n"},
      {"paragraph lines above a table leave its columns alone",
       {{72, 60, "This report lists the accounts of the year and their cost."},
        {72, 74, "In dollars."},
        {72, 100, "Ann"}, {-300, 100, "1,234.50"},
        {72, 114, "Bartholomew Smith"}, {-300, 114, "7.00"},
        {72, 128, "Cy"}, {-300, 128, "12,345,678.90"}},
       "This report lists the accounts of the year and their cost.\nIn dollars.\n"
       "Ann|1,234.50\nBartholomew Smith|7.00\nCy|12,345,678.90\n"},
      {"words in any order, one line of text",
       {{200, 100, "right"}, {72, 100, "left"}},
       "left|right\n"},
      {"a single column of lines", {{72, 100, "one line"}, {72, 114, "another line"}},
       "one line\nanother line\n"},
  };
  for (const auto& c : cases) {
    std::vector<Word> words = Boxes(c.words);
    // Reverse the input so nothing relies on the text layer's order.
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(Render(LayoutPage(words)), c.want) << c.name;
  }
}

// Blocks with their own columns, narrow gaps next to figures, header words, overflow, wrapped
// cells and lines whose baselines differ.
TEST(LayoutPage, BlocksGapsHeadersAndWrappedCells) {
  const std::string prose1 = "The figures below were collected in the spring by our own staff.";
  const std::string prose2 = "They are final and were checked twice by the audit team in May.";
  const std::vector<Case> cases = {
      {"prose and two tables, each with its own columns",
       {{72, 40, prose1}, {72, 54, prose2},
        {72, 80, "Region"}, {-300, 80, "Sales"},
        {72, 94, "North"}, {-300, 94, "1,200"},
        {72, 108, "South"}, {-300, 108, "950"},
        {72, 134, prose1}, {72, 148, prose2},
        {72, 174, "Item"}, {150, 174, "Kind"}, {-400, 174, "Price"},
        {72, 188, "Bolt"}, {150, 188, "steel"}, {-400, 188, "0.20"},
        {72, 202, "Nut"}, {150, 202, "brass"}, {-400, 202, "0.15"}},
       prose1 + "\n" + prose2 + "\nRegion|Sales\nNorth|1,200\nSouth|950\n" + prose1 + "\n" +
           prose2 + "\nItem|Kind|Price\nBolt|steel|0.20\nNut|brass|0.15\n"},
      {"a text column one blank after a number column",
       {{50, 100, "A"}, {-90, 100, "12"}, {93, 100, "Apples"},
        {50, 114, "B"}, {-90, 114, "7"}, {93, 114, "Pears"},
        {50, 128, "C"}, {-90, 128, "1,234"}, {93, 128, "Plums of the valley"}},
       "A|12|Apples\nB|7|Pears\nC|1,234|Plums of the valley\n"},
      {"numbers in sentences, units and digit groups keep their blanks",
       {{72, 100, "Pay 12 apples to them"}, {72, 114, "We had 7 pears left"},
        {72, 140, "Rent"}, {-250, 140, "12 %"}, {-330, 140, "+47 180 9955"},
        {72, 154, "Power"}, {-250, 154, "1 234 USD"}, {-330, 154, "+21 961 8299"},
        {72, 168, "Water"}, {-250, 168, "64 MiB"}, {-330, 168, "+80 953 0128"}},
       "Pay 12 apples to them\nWe had 7 pears left\n"
       "Rent|12 %|+47 180 9955\nPower|1 234 USD|+21 961 8299\nWater|64 MiB|+80 953 0128\n"},
      {"header words one blank apart over their columns",
       {{72, 100, "Name"}, {150, 100, "Amount paid Kind"},
        {72, 114, "Ann"}, {150, 114, "1.50"}, {211, 114, "cash"},
        {72, 128, "Bo"}, {150, 128, "22.75"}, {211, 128, "card"},
        {72, 142, "Cy"}, {150, 142, "310.00"}, {211, 142, "cheque"}},
       "Name|Amount paid|Kind\nAnn|1.50|cash\nBo|22.75|card\nCy|310.00|cheque\n"},
      {"a long label overflows into the gap, not into the next column",
       {{72, 100, "Item"}, {-230, 100, "Code"}, {-300, 100, "Price"},
        {72, 114, "Bolt"}, {-230, 114, "B-1"}, {-300, 114, "0.20"},
        {72, 128, "A rather long name of a washer"}, {-300, 128, "1.10"},
        {72, 142, "A longer label than others"}, {-230, 142, "W-3"}, {-300, 142, "0.05"},
        {72, 156, "Nut"}, {-230, 156, "N-2"}, {-300, 156, "0.15"}},
       "Item|Code|Price\nBolt|B-1|0.20\n{2}A rather long name of a washer|1.10\n"
       "A longer label than others|W-3|0.05\nNut|N-2|0.15\n"},
      {"a wrapped cell set closer than the rows",
       {{72, 100, "Key"}, {150, 100, "Description"}, {-330, 100, "Count"},
        {72, 120, "a"}, {150, 120, "first line of"}, {150, 132, "the text"}, {-330, 120, "4"},
        {72, 152, "b"}, {150, 152, "short"}, {-330, 152, "12"},
        {72, 172, "c"}, {150, 172, "plain"}, {-330, 172, "7"}},
       "Key|Description|Count\na|first line of/the text|4\nb|short|12\nc|plain|7\n"},
      {"continuation lines of a named row at the pitch of the rows",
       {{72, 86, "Option"}, {150, 86, "Type"}, {200, 86, "Meaning"},
        {72, 100, "--opt"}, {150, 100, "bool"}, {200, 100, "Turns it on."},
        {200, 114, "Ignored in batch mode."},
        {72, 128, "--max"}, {150, 128, "int"}, {200, 128, "Sets the limit."}},
       "Option|Type|Meaning\n--opt|bool|Turns it on./Ignored in batch mode.\n"
       "--max|int|Sets the limit.\n"},
      {"lines set close together keep their words apart",
       {{72, 100, "timestamp [ (p) ]"}, {72, 105, "without time zone"}},
       "timestamp [ (p) ]\nwithout time zone\n"},
  };
  for (const auto& c : cases) {
    std::vector<Word> words = Boxes(c.words);
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(Render(LayoutPage(words)), c.want) << c.name;
  }
}

// Cells of a table set without any gap: the text layer marks where a cell begins although it
// touches the word before; the columns follow from those marks.
TEST(LayoutPage, TouchingCellsMarkedByTheTextLayer) {
  std::vector<Word> words;
  const char* rows[][3] = {{"Code", "Min", "Description"},
                           {"LG-2351", "371", "Heavy filter"},
                           {"TB-4173", "90", "Galvanised spring"},
                           {"KA-4751", "1,250", "Hose"}};
  double y = 100;
  for (auto& r : rows) {
    double x1 = 150;  // the middle column ends where the last begins
    double w = 5.5 * static_cast<double>(std::string(r[1]).size());
    words.push_back(Word{72, y, 72 + 5.5 * std::string(r[0]).size(), y + 11.6, r[0], false,
                         static_cast<int>(words.size())});
    words.push_back(Word{x1 - w, y, x1, y + 11.6, r[1], false, static_cast<int>(words.size())});
    Word last{x1, y, x1 + 5.5 * std::string(r[2]).size(), y + 11.6, r[2], false,
              static_cast<int>(words.size())};
    last.cell_start = true;
    words.push_back(last);
    y += 14;
  }
  EXPECT_EQ(Render(LayoutPage(words)),
            "Code|Min|Description\nLG-2351|371|Heavy filter\nTB-4173|90|Galvanised spring\n"
            "KA-4751|1,250|Hose\n");
}

// The text layer's blank after a word speaks of the word that follows it in the text layer's
// order; a superscript touching the word but listed elsewhere is joined without a blank.
TEST(LayoutPage, BlankAfterAWordIsAboutItsSuccessorInTextOrder) {
  std::vector<Word> words = {
      {100, 100, 160, 111.6, "34,534,586", true, 0},
      {200, 100, 250, 111.6, "52,267", false, 1},
      {160.01, 99.7, 163.6, 106.7, "6", false, 2},
      {100, 114, 130, 125.6, "New", true, 3},
      {131, 114, 160, 125.6, "York", false, 4},
  };
  Grid g = LayoutPage(words);
  ASSERT_EQ(g.rows.size(), 2u);
  ASSERT_EQ(g.rows[0].cells.size(), 2u);
  EXPECT_EQ(g.rows[0].cells[0].text, "34,534,5866");
  EXPECT_EQ(g.rows[1].cells[0].text, "New York");  // a narrow blank that the text layer saw
}

TEST(LayoutPage, UnusableBoxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Grid g = LayoutPage({});
  EXPECT_TRUE(g.rows.empty());
  g = LayoutPage({Word{1, 1, 2, 2, "", false, 0}});
  EXPECT_TRUE(g.rows.empty());
  // Boxes without a place are dropped, swapped edges are put right.
  std::vector<Word> words;
  for (int i = 0; i < 40; ++i) {
    words.push_back(Word{nan, 10.0 * i, 5, 10.0 * i + 9, "x", false, 2 * i});
    words.push_back(Word{1, inf, 5, 9, "y", false, 2 * i + 1});
  }
  words.push_back(Word{130, 111.6, 100, 100, "b", false, 80});
  words.push_back(Word{72, 100, 90, 111.6, "a", false, 81});
  g = LayoutPage(words);
  ASSERT_EQ(g.rows.size(), 1u);
  ASSERT_EQ(g.rows[0].cells.size(), 2u);
  EXPECT_EQ(g.rows[0].cells[0].text, "a");
  EXPECT_EQ(g.rows[0].cells[1].text, "b");
}

}  // namespace
}  // namespace korvane::extract
