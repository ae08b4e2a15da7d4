#include "extract/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

namespace korvane::extract {
namespace {

// All distances are in em of the words concerned (their font size).
//
// Two words are on one line when their baselines differ by at most this much. The lines of a
// cell set close together differ by 0.8 em or more; a baseline shifted by a font change or a
// small correction differs by less than 0.2 em.
constexpr double kBaselineTolerance = 0.25;
// A line of words at most this size, relative to the line it sits in, is a superscript or
// subscript of that line.
constexpr double kScriptSize = 0.85;
// Words closer than this touch and are one token, joined without a blank, unless the text
// layer saw a blank between the two (a superscript right after its word, kerned pieces).
constexpr double kTouchGap = 0.14;
// Figures closer than this touch (a kerned digit); at any wider gap they are two figures.
constexpr double kFigureTouch = 0.03;
// A gap of at least this much is wider than any blank within a phrase: two blanks or more.
constexpr double kWideGap = 0.6;
// How far a cell may reach over a column boundary and still stay in its column.
constexpr double kBoundarySlack = 0.3;
// How close an edge must come to a column's edge (or a centre to its centre) to line up.
constexpr double kAlignTolerance = 0.5;
// The same for header words, which must line up the way the column's cells do.
constexpr double kHeaderTolerance = 0.35;
// How much of a header piece must stand over the cells of a column with an alignment of its
// own when the piece does not line up with them.
constexpr double kOverExtent = 0.75;
// How many ways of parting one header cell are tried.
constexpr int kHeaderTries = 64;
// How many columns a group heading may reach on either side.
constexpr int kMaxGroupSpan = 64;
// Header words are at most this much larger than the cells of the block; a title is larger.
constexpr double kHeaderSize = 1.3;
// Prose: a line of at least this many tokens, no gap of kProseGap or more, at least
// kProseWidth of the page's text width, and at most kProseNumbers of its tokens numbers.
constexpr size_t kProseTokens = 6;
constexpr double kProseGap = 1.0;
constexpr double kProseWidth = 0.5;
constexpr double kProseNumbers = 0.3;
// A gap between lines of more than kBlockGap times the usual pitch and more than kEmptyLine em
// is an empty line between two tables; a line without columns set kHeadingSize times larger
// than the table line below it, or kCaptionGap times the pitch below the line above, is a
// heading that begins a table. A code listing (lines all in a font of fixed pitch) is a block
// of its own.
constexpr double kBlockGap = 1.7;
constexpr double kEmptyLine = 2.0;
constexpr double kHeadingSize = 1.15;
constexpr double kCaptionGap = 1.3;
// Lines closer than this share of the block's usual line pitch belong to one row.
constexpr double kTightPitch = 0.92;
// A line of text further than this share of the usual pitch from the lines above and below
// stands apart from the table.
constexpr double kAlonePitch = 1.5;
// A line further from the one above than this share of the usual pitch starts a new row.
constexpr double kLoosePitch = 1.08;

struct Token {
  double x0 = 0, x1 = 0, size = 0;
  std::string text;
  bool numeric = false;
  bool mono = false;
  bool cell_start = false;  // parted from the token before although they touch
};

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The narrowest gap that is wider than a blank within a phrase. In a font of fixed pitch the
// blank is a character wide, so two blanks are 1.2 em.
double WideGap(const Token& a, const Token& b) {
  double gap = kWideGap * std::max(a.size, b.size);
  for (const Token* t : {&a, &b}) {
    if (t->mono) gap = std::max(gap, 1.6 * (t->x1 - t->x0) / std::max<size_t>(1, CodePoints(t->text)));
  }
  return gap;
}

struct Line {
  double base = 0, y0 = 0, y1 = 0, size = 0;
  std::vector<Token> tokens;
  // separating[i]: the gap after tokens[i] may part columns (wide, or next to a number).
  std::vector<bool> separating;
  bool structured = false;  // has a separating gap: shows columns
  bool prose = false;
};

struct Cell {
  int first = 0, last = 0;
  size_t t0 = 0, t1 = 0;  // token range [t0, t1) of the line
  double x0 = 0, x1 = 0;
  std::string text;
  bool numeric = true;  // every token of the cell is a number
};

// A number, an amount, a percentage, a date, a code or a placeholder of a statistical table:
// something that a column of figures holds, and that a single blank may part from its
// neighbour.
// The marks that statistical tables put in a cell without a figure.
bool IsPlaceholder(std::string_view s) {
  return s == "-" || s == "\xe2\x80\x93" || s == "\xe2\x80\x94" || s == ".." || s == "..." ||
         s == "*" || s == "n.a." || s == "n/a" || s == "N/A";
}

bool IsNumeric(std::string_view s) {
  if (IsPlaceholder(s)) return true;
  int digits = 0, letters = 0;
  for (unsigned char c : s) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ++letters;
    }
  }
  return digits > 0 && letters <= 1 && letters < digits;
}

// A month's name or its abbreviation ("Feb", "Sept.", "March"): the day before it is part of
// the date.
bool IsMonth(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.size() < 3) return false;
  static constexpr std::string_view kMonths[] = {"january", "february", "march", "april",
                                                 "may", "june", "july", "august", "september",
                                                 "october", "november", "december"};
  for (std::string_view m : kMonths) {
    if (s.size() > m.size()) continue;
    bool same = true;
    for (size_t i = 0; i < s.size() && same; ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == m[i];
    }
    if (same) return true;
  }
  return false;
}

// A unit or currency after a number ("12 %", "1,234.56 USD", "3 m2", "64 MiB", "12 %5" with a
// footnote mark, the month of "15 Feb"): symbols only, a three-letter currency code, a common
// unit or a month. Any other word ("B", "A/B", "ok") is a value of its own column.
bool IsUnit(std::string_view s) {
  if (IsMonth(s)) return true;
  if (s.empty() || (s[0] >= '0' && s[0] <= '9') || IsPlaceholder(s)) return false;
  while (s.size() > 1 && s.back() >= '0' && s.back() <= '9') s.remove_suffix(1);
  int letters = 0, capitals = 0;
  for (unsigned char c : s) {
    bool capital = c >= 'A' && c <= 'Z';
    letters += capital || (c >= 'a' && c <= 'z');  // "€", "°" are symbols
    capitals += capital;
  }
  if (letters == 0) return true;
  if (letters == 3 && capitals == 3 && s.size() == 3) return true;
  static constexpr std::string_view kUnits[] = {
      "m",   "cm",  "mm",  "km",  "g",   "kg",  "mg",  "t",   "l",  "ml", "s",  "ms",
      "h",   "min", "kB",  "KB",  "MB",  "GB",  "TB",  "KiB", "MiB", "GiB", "TiB", "Wh",
      "kWh", "MWh", "W",   "kW",  "MW",  "Hz",  "kHz", "MHz", "GHz", "pp",  "pcs", "\xc2\xb0" "C"};
  return std::find(std::begin(kUnits), std::end(kUnits), s) != std::end(kUnits);
}

// "1 234" with a blank as the thousands separator: a group of three digits after one to three.
bool IsDigitGroup(std::string_view left, std::string_view right) {
  auto digits = [](std::string_view s) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n;
  };
  if (!left.empty() && (left[0] == '-' || left[0] == '+')) left.remove_prefix(1);
  size_t l = digits(left), r = digits(right);
  if (l == 0 || l > 3 || l != left.size() || r != 3) return false;
  return r == right.size() || right[r] == ',' || right[r] == '.';
}

// A figure rather than a label's number: it has a separator, a decimal point, a sign of percent
// or more than four digits ("12,724", "0.5", "7 %" but not "2", "Q1" or "2024").
bool IsFigure(std::string_view s) {
  int digits = 0;
  for (unsigned char c : s) {
    if (c == ',' || c == '.' || c == '%') return true;
    digits += c >= '0' && c <= '9';
  }
  return digits > 4;
}

// Whether a single blank between two tokens may part two columns: between two numbers (not a
// thousands separator), between a number and a word after it that is no unit of it, or between
// a word and a figure after it. A word and a small number after it are one label ("Table 2",
// "Column 3", "Sales 2024").
// A year ("2019"): in "Budget 2019 and 2020" the word after it is no column of its own.
bool IsYear(std::string_view s) {
  return s.size() == 4 && (s[0] == '1' || s[0] == '2') &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool BlankParts(const Token& a, const Token& b) {
  if (a.numeric && (IsUnit(b.text) || (IsYear(a.text) && !b.numeric))) return false;
  // A dash between words is punctuation ("Council - all prices").
  if (IsPlaceholder(a.text) && !b.numeric) return false;
  if (a.numeric && b.numeric) return !IsDigitGroup(a.text, b.text);
  if (a.numeric) return true;
  return b.numeric && IsFigure(b.text) && !IsUnit(a.text);
}

double Em(double a, double b) { return std::max(a, b); }

// Boxes of mirrored text come with their edges swapped; a box with a coordinate that is not a
// number (a broken text matrix) has no place on the page; control characters are no text.
void Normalize(std::vector<Word>& words) {
  for (auto& w : words) {
    if (w.x1 < w.x0) std::swap(w.x0, w.x1);
    if (w.y1 < w.y0) std::swap(w.y0, w.y1);
    std::erase_if(w.text, [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7f;
    });
  }
  std::erase_if(words, [](const Word& w) {
    return w.text.empty() || !std::isfinite(w.x0) || !std::isfinite(w.x1) ||
           !std::isfinite(w.y0) || !std::isfinite(w.y1);
  });
  for (auto& w : words) {
    double h = std::max(w.y1 - w.y0, 1e-3);
    if (!(w.size > 0) || !std::isfinite(w.size)) w.size = h / 1.16;
    // Sideways words keep no baseline: their box is their line.
    if (!std::isfinite(w.base) || w.base < w.y0 - h || w.base > w.y1 + h) {
      w.base = w.y1 - 0.2 * h;
    }
  }
}

// Words whose baselines agree form a line; lines of small words inside a bigger line's box
// join that line. Returns the lines top to bottom, their words left to right.
std::vector<std::vector<const Word*>> GroupLines(const std::vector<Word>& words) {
  std::vector<const Word*> order(words.size());
  for (size_t i = 0; i < words.size(); ++i) order[i] = &words[i];
  std::sort(order.begin(), order.end(), [](const Word* a, const Word* b) {
    return a->base != b->base ? a->base < b->base : a->x0 < b->x0;
  });
  struct Cluster {
    size_t begin, end;
    double base, size, y0, y1;
    size_t target;
  };
  std::vector<Cluster> clusters;
  for (size_t i = 0; i < order.size(); ++i) {
    const Word* w = order[i];
    if (!clusters.empty()) {
      Cluster& c = clusters.back();
      if (w->base - c.base <= kBaselineTolerance * std::min(w->size, c.size)) {
        c.end = i + 1;
        c.size = std::max(c.size, w->size);
        c.y0 = std::min(c.y0, w->y0);
        c.y1 = std::max(c.y1, w->y1);
        continue;
      }
    }
    clusters.push_back(Cluster{i, i + 1, w->base, w->size, w->y0, w->y1, clusters.size()});
  }
  // A line of superscripts or subscripts joins the neighbouring line whose box holds it.
  for (size_t c = 0; c < clusters.size(); ++c) {
    Cluster& s = clusters[c];
    double mid = (s.y0 + s.y1) / 2;
    size_t best = c;
    double best_dist = 0;
    for (size_t n : {c - 1, c + 1}) {
      if (n >= clusters.size()) continue;  // c - 1 wraps around for c == 0
      const Cluster& l = clusters[n];
      if (s.size > kScriptSize * l.size || mid < l.y0 || mid > l.y1) continue;
      double dist = std::abs(l.base - s.base);
      if (best == c || dist < best_dist) best = n, best_dist = dist;
    }
    s.target = best;
  }
  // Chains of ever smaller lines end at a line of their own; a cycle cannot form, since each
  // step goes to a bigger line, but is guarded against.
  auto root = [&](size_t c) {
    size_t t = c;
    for (int hops = 0; hops < 4 && clusters[t].target != t; ++hops) t = clusters[t].target;
    return clusters[t].target == t ? t : c;
  };
  std::vector<std::vector<const Word*>> lines;
  std::vector<size_t> line_of(clusters.size());
  for (size_t c = 0; c < clusters.size(); ++c) {
    if (root(c) == c) {
      line_of[c] = lines.size();
      lines.emplace_back();
    }
  }
  for (size_t c = 0; c < clusters.size(); ++c) {
    auto& line = lines[line_of[root(c)]];
    for (size_t i = clusters[c].begin; i < clusters[c].end; ++i) line.push_back(order[i]);
  }
  for (auto& l : lines) {
    std::sort(l.begin(), l.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
  }
  return lines;
}

Line MakeLine(const std::vector<const Word*>& words) {
  Line line;
  line.y0 = words.front()->y0;
  line.y1 = words.front()->y1;
  const Word* prev = nullptr;
  double base_weight = 0;
  for (const Word* w : words) {
    line.y0 = std::min(line.y0, w->y0);
    line.y1 = std::max(line.y1, w->y1);
    if (w->size > line.size) line.size = w->size;
    if (prev) {
      double gap = w->x0 - prev->x1;
      bool blank_seen = prev->space_after && w->order == prev->order + 1;
      // Two figures set tight stay apart: the text layer ends a word at any gap beyond kerning.
      double touch = IsNumeric(w->text) && IsNumeric(prev->text) ? kFigureTouch : kTouchGap;
      if (gap < touch * Em(w->size, prev->size) && !blank_seen && !w->cell_start) {
        Token& t = line.tokens.back();
        t.text += w->text;
        t.x1 = std::max(t.x1, w->x1);
        t.size = std::max(t.size, w->size);
        prev = w;
        continue;
      }
    }
    line.tokens.push_back(Token{w->x0, w->x1, w->size, w->text, false, w->mono, w->cell_start});
    prev = w;
  }
  // The baseline of the line's own words: superscripts and subscripts do not move it.
  for (const Word* w : words) {
    if (w->size <= kScriptSize * line.size) continue;
    line.base += w->base;
    base_weight += 1;
  }
  line.base /= base_weight;
  for (auto& t : line.tokens) t.numeric = IsNumeric(t.text);
  line.separating.assign(line.tokens.size(), false);
  // A telephone number ("+47 180 9955", "(0)30 1234 5678") is one value: the blanks after its
  // first group and between its digit groups part nothing.
  std::vector<bool> phone(line.tokens.size(), false);
  for (size_t i = 0; i + 1 < line.tokens.size(); ++i) {
    const std::string& t = line.tokens[i].text;
    if (t.size() < 2 || (t[0] != '+' && t[0] != '(') || t[1] < '0' || t[1] > '9') continue;
    for (size_t k = i + 1; k < line.tokens.size(); ++k) {
      const Token& g = line.tokens[k];
      bool digits = std::all_of(g.text.begin(), g.text.end(),
                                [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || g.x0 - line.tokens[k - 1].x1 >= WideGap(line.tokens[k - 1], g)) break;
      phone[k - 1] = true;
    }
  }
  for (size_t i = 0; i + 1 < line.tokens.size(); ++i) {
    const Token& a = line.tokens[i];
    const Token& b = line.tokens[i + 1];
    double gap = b.x0 - a.x1;
    const double touch = a.numeric && b.numeric ? kFigureTouch : kTouchGap;
    bool sep = b.cell_start || gap >= WideGap(a, b) ||
               (gap >= touch * Em(a.size, b.size) && !phone[i] && BlankParts(a, b));
    line.separating[i] = sep;
    line.structured = line.structured || sep;
  }
  return line;
}

// Whether a line is set like prose: words with single blanks, few numbers.
bool ProseLike(const Line& l) {
  size_t numbers = 0;
  for (size_t i = 0; i < l.tokens.size(); ++i) {
    numbers += l.tokens[i].numeric;
    if (i + 1 < l.tokens.size() &&
        l.tokens[i + 1].x0 - l.tokens[i].x1 >=
            std::max(kProseGap * l.tokens[i].size, WideGap(l.tokens[i], l.tokens[i + 1]))) {
      return false;
    }
  }
  return numbers <= kProseNumbers * l.tokens.size();
}

// Prose: paragraphs of two or more long lines set like prose, with the short last line of a
// paragraph. A line that starts where a column of a neighbouring line starts is a wrapped cell
// of a table, not prose; a single long line (a title, a caption) stays with its table.
void MarkProse(std::vector<Line>& lines) {
  double left = INFINITY, right = -INFINITY;
  for (const auto& l : lines) {
    left = std::min(left, l.tokens.front().x0);
    right = std::max(right, l.tokens.back().x1);
  }
  const double width = right - left;
  std::vector<bool> like(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    like[i] = l.tokens.size() >= kProseTokens &&
              l.tokens.back().x1 - l.tokens.front().x0 >= kProseWidth * width && ProseLike(l);
    if (!like[i]) continue;
    double x0 = l.tokens.front().x0, em = l.size;
    for (size_t j : {i - 1, i + 1, i - 2, i + 2}) {
      if (j >= lines.size()) continue;
      const auto& t = lines[j].tokens;
      for (size_t k = 1; k < t.size(); ++k) {
        if (lines[j].separating[k - 1] && std::abs(t[k].x0 - x0) <= kAlignTolerance * em) {
          like[i] = false;
        }
      }
    }
  }
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (like[i] && like[i + 1]) lines[i].prose = lines[i + 1].prose = true;
  }
  // A long line and the short last line of its paragraph under it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const Line& l = lines[i + 1];
    if (like[i] && !lines[i].prose && l.tokens.size() >= 2 && ProseLike(l) &&
        std::abs(l.tokens.front().x0 - lines[i].tokens.front().x0) <= l.size &&
        l.base - lines[i].base <= 1.5 * std::max(l.size, lines[i].size)) {
      lines[i].prose = lines[i + 1].prose = true;
    }
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    Line& l = lines[i];
    if (l.prose || !lines[i - 1].prose || !ProseLike(l)) continue;
    l.prose = std::abs(l.tokens.front().x0 - lines[i - 1].tokens.front().x0) <= l.size;
  }
}

// A stretch of x over which the number of covering tokens is constant.
struct Segment {
  double a = 0, b = 0;
  int count = 0;
};

// The runs of a line: its tokens joined across the gaps that cannot part columns.
template <typename F>
void ForEachRun(const Line& l, F&& f) {
  size_t start = 0;
  for (size_t k = 0; k < l.tokens.size(); ++k) {
    if (k + 1 == l.tokens.size() || l.separating[k]) {
      f(l.tokens[start].x0, l.tokens[k].x1);
      start = k + 1;
    }
  }
}

// The coverage profile of the runs of the lines that show columns. Lines without (titles,
// paragraphs, rows with one value) would only fill the gaps.
std::vector<Segment> Coverage(const std::vector<Line>& lines, size_t begin, size_t end) {
  std::vector<std::pair<double, int>> edges;
  for (size_t i = begin; i < end; ++i) {
    if (!lines[i].structured) continue;
    ForEachRun(lines[i], [&](double x0, double x1) {
      edges.push_back({x0, +1});
      edges.push_back({x1, -1});
    });
  }
  // At equal x, ends come before starts, so touching runs leave no zero-width hill; they leave
  // a valley of no width (cells of a table set without gaps).
  std::sort(edges.begin(), edges.end());
  std::vector<Segment> segs;
  int count = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    count += edges[i].second;
    if (i + 1 == edges.size()) break;
    double a = edges[i].first, b = edges[i + 1].first;
    if (b <= a) {
      if (edges[i].second < 0 && edges[i + 1].second > 0 && !segs.empty()) {
        segs.push_back(Segment{a, a, count});
      }
      continue;
    }
    if (!segs.empty() && segs.back().count == count) {
      segs.back().b = b;
    } else {
      segs.push_back(Segment{a, b, count});
    }
  }
  return segs;
}

// Candidate boundaries: the deep valleys of the coverage profile. A valley is deep when it
// holds at most half of the lower of the highest points on either side (scanning outwards
// until the profile drops below the valley): crossing text (titles, spanning headings, one long
// label) leaves a few lines in a true gap, while the ragged end of a column only makes a
// shallow step.
std::vector<Segment> Valleys(const std::vector<Segment>& segs) {
  const size_t n = segs.size();
  std::vector<Segment> valleys;
  if (n < 3) return valleys;
  // The highest point of the stretch on either side of each segment where the profile stays at
  // or above its count, found for all segments in one pass each way: a stack holds the lower
  // segments still open, each with the highest point since the one below it.
  auto highest = [&](auto index) {
    std::vector<int> out(n);
    std::vector<std::pair<int, int>> stack;  // (count, highest point since the entry below)
    for (size_t step = 0; step < n; ++step) {
      const int c = segs[index(step)].count;
      int high = 0;
      while (!stack.empty() && stack.back().first >= c) {
        high = std::max(high, stack.back().second);
        stack.pop_back();
      }
      out[index(step)] = high;
      stack.push_back({c, std::max(high, c)});
    }
    return out;
  };
  const std::vector<int> left = highest([](size_t s) { return s; });
  const std::vector<int> right = highest([n](size_t s) { return n - 1 - s; });
  for (size_t i = 1; i + 1 < n; ++i) {
    int c = segs[i].count;
    if (c >= segs[i - 1].count || c >= segs[i + 1].count) continue;
    int peak = std::min(left[i], right[i]);
    if (peak - c >= 1 && 2 * c <= peak) valleys.push_back(segs[i]);
  }
  return valleys;
}

// Keeps the valleys that lie in gaps that part columns: a gap of two blanks or more, on one
// line at least, or single blanks next to figures, on two lines at least (one line alone is a
// sentence such as "see 2 pages").
std::vector<Segment> SupportedCuts(const std::vector<Line>& lines, size_t begin, size_t end,
                                   const std::vector<Segment>& valleys) {
  struct Gap {
    double a, b;
    bool wide;
  };
  std::vector<Gap> gaps;
  for (size_t i = begin; i < end; ++i) {
    const Line& l = lines[i];
    if (!l.structured) continue;
    for (size_t k = 0; k + 1 < l.tokens.size(); ++k) {
      if (!l.separating[k]) continue;
      const Token& t = l.tokens[k];
      const Token& u = l.tokens[k + 1];
      gaps.push_back(Gap{t.x1, u.x0, u.x0 - t.x1 >= WideGap(t, u)});
    }
  }
  // One sweep from left to right: the valleys come in order of x, and of the gaps that begin
  // before a valley it takes the wide one that reaches furthest and the two narrow ones that do.
  std::sort(gaps.begin(), gaps.end(), [](const Gap& x, const Gap& y) { return x.a < y.a; });
  std::vector<Segment> cuts;
  double wide = -INFINITY, narrow1 = -INFINITY, narrow2 = -INFINITY;  // narrow1 >= narrow2
  size_t next = 0;
  for (const auto& v : valleys) {
    for (; next < gaps.size() && gaps[next].a <= v.a; ++next) {
      const Gap& g = gaps[next];
      if (g.wide) {
        wide = std::max(wide, g.b);
      } else if (g.b > narrow1) {
        narrow2 = narrow1;
        narrow1 = g.b;
      } else {
        narrow2 = std::max(narrow2, g.b);
      }
    }
    if (wide >= v.b || narrow2 >= v.b) cuts.push_back(v);
  }
  return cuts;
}

int ColumnOf(const std::vector<double>& cuts, double x) {
  return static_cast<int>(std::lower_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
}

void Place(const std::vector<double>& cuts, Cell& c, double em) {
  double slack = kBoundarySlack * em;
  c.first = ColumnOf(cuts, c.x0 + slack);
  c.last = ColumnOf(cuts, c.x1 - slack);
  if (c.last < c.first) c.first = c.last = ColumnOf(cuts, (c.x0 + c.x1) / 2);
}

Cell MakeCell(const Line& l, size_t t0, size_t t1) {
  Cell c;
  c.t0 = t0;
  c.t1 = t1;
  c.x0 = l.tokens[t0].x0;
  c.x1 = l.tokens[t1 - 1].x1;
  for (size_t k = t0; k < t1; ++k) {
    if (k > t0) c.text += ' ';
    c.text += l.tokens[k].text;
    c.numeric = c.numeric && l.tokens[k].numeric;
  }
  return c;
}

// Cells left to right may not share columns: a cell that reaches into the columns of the next
// one only overflows and gives them up; one that starts in the column of the cell before joins
// it.
void Resolve(std::vector<Cell>& cells, const Line& l) {
  std::vector<Cell> out;
  for (auto& c : cells) {
    if (!out.empty() && c.first <= out.back().last) {
      Cell& p = out.back();
      if (c.first > p.first) {
        p.last = c.first - 1;
      } else {
        p.last = std::max(p.last, c.last);
        Cell joined = MakeCell(l, p.t0, c.t1);
        joined.first = p.first;
        joined.last = p.last;
        p = std::move(joined);
        continue;
      }
    }
    out.push_back(std::move(c));
  }
  cells = std::move(out);
}

// The cells of one line: tokens part at a separating gap that leads into another column; at a
// single blank only where the boundary lies in it ("Budget 2019 and 2020" stays one title).
std::vector<Cell> SplitLine(const Line& l, const std::vector<double>& cuts) {
  std::vector<Cell> cells;
  const double em = l.size;
  size_t start = 0;
  for (size_t k = 1; k <= l.tokens.size(); ++k) {
    bool part = k == l.tokens.size();
    if (!part && l.separating[k - 1]) {
      const Token& a = l.tokens[k - 1];
      const Token& b = l.tokens[k];
      double slack = kBoundarySlack * em;
      part = ColumnOf(cuts, b.x0 + slack) != ColumnOf(cuts, l.tokens[start].x0 + slack);
      if (part && b.x0 - a.x1 < WideGap(a, b)) {
        auto cut = std::lower_bound(cuts.begin(), cuts.end(), a.x1);
        part = cut != cuts.end() && *cut <= b.x0;
      }
    }
    if (!part) continue;
    cells.push_back(MakeCell(l, start, k));
    Place(cuts, cells.back(), em);
    start = k;
  }
  Resolve(cells, l);
  return cells;
}

// The extent of each column: where its single-column cells begin and end, and how they are
// aligned: on their left ends, right ends or centres, each when most of them share it (figures
// of one width share all three).
struct Extent {
  double lo = INFINITY, hi = -INFINITY;
  bool left = false, right = false, centre = false;
};

void Align(Extent& e, const std::vector<std::pair<double, double>>& cells, double tol) {
  size_t left = 0, right = 0, centre = 0;
  const double mid = (e.lo + e.hi) / 2;
  for (auto [x0, x1] : cells) {
    left += std::abs(x0 - e.lo) <= tol;
    right += std::abs(x1 - e.hi) <= tol;
    centre += std::abs((x0 + x1) / 2 - mid) <= tol;
  }
  e.left = 2 * left > cells.size();
  e.right = 2 * right > cells.size();
  e.centre = 2 * centre > cells.size();
}

// Whether a piece of a header lines up with its column the way the column's cells do, or stands
// over the cells: its middle within their extent and most of it over them (half of it over a
// column without one alignment, three quarters otherwise).
bool LinesUp(double a0, double a1, const Extent& e, double tol) {
  if (!(e.lo <= e.hi)) return false;
  if ((e.left && std::abs(a0 - e.lo) <= tol) || (e.right && std::abs(a1 - e.hi) <= tol) ||
      (e.centre && std::abs((a0 + a1) / 2 - (e.lo + e.hi) / 2) <= tol)) {
    return true;
  }
  // Over figures aligned on their decimal points (their left ends may agree by chance).
  double mid = (a0 + a1) / 2;
  double over = std::min(a1, e.hi) - std::max(a0, e.lo);
  double need = e.left || e.right || e.centre ? kOverExtent : 0.5;
  return mid >= e.lo && mid <= e.hi && over >= need * (a1 - a0);
}

// Header words over separate columns: a spanning cell of several tokens is parted at blanks
// that fall in the gutters between its columns (`gutters[k]` lies between columns k and k + 1)
// when every piece stands within one column and lines up with it the way its cells do. A title
// that only happens to have a blank over a gutter does not line up.
void SplitHeaders(std::vector<Cell>& cells, const Line& l, const std::vector<double>& cuts,
                  const std::vector<Segment>& gutters, const std::vector<Extent>& extents) {
  const double em = l.size, tol = kHeaderTolerance * em;
  // The pieces of a cell parted before the tokens in `parts` (after its first), if every
  // piece stands in a column of its own and lines up with it.
  auto pieces_of = [&](const Cell& c, const std::vector<size_t>& parts, std::vector<Cell>& out) {
    out.clear();
    for (size_t p = 0; p <= parts.size(); ++p) {
      size_t t0 = p == 0 ? c.t0 : parts[p - 1], t1 = p == parts.size() ? c.t1 : parts[p];
      Cell piece = MakeCell(l, t0, t1);
      const int col = ColumnOf(cuts, (piece.x0 + piece.x1) / 2);
      const auto k = static_cast<size_t>(col);
      bool ok = (col == 0 || piece.x0 >= gutters[k - 1].a) &&
                (k == gutters.size() || piece.x1 <= gutters[k].b) &&
                (out.empty() || col > out.back().last) &&
                LinesUp(piece.x0, piece.x1, extents[k], tol);
      if (!ok) return false;
      piece.first = piece.last = col;
      out.push_back(std::move(piece));
    }
    return true;
  };
  std::vector<Cell> out, pieces;
  bool changed = false;
  for (auto& c : cells) {
    if (c.last == c.first || c.t1 - c.t0 < 2) {
      out.push_back(std::move(c));
      continue;
    }
    // The blanks of the cell over each gutter it crosses: one of them parts it there.
    std::vector<std::vector<size_t>> choices;
    for (size_t k = c.t0 + 1; k < c.t1; ++k) {
      double a = l.tokens[k - 1].x1, b = l.tokens[k].x0;
      auto g = std::lower_bound(gutters.begin(), gutters.end(), a,
                                [](const Segment& s, double x) { return s.b < x; });
      if (g == gutters.end() || g->a > b) continue;
      size_t gi = static_cast<size_t>(g - gutters.begin()) + 1;  // + 1: 0 means none yet
      if (choices.empty() || choices.back().front() != gi) choices.push_back({gi});
      choices.back().push_back(k);
    }
    // Try the combinations, a few at most; the first whose pieces all line up wins.
    bool found = false;
    std::vector<size_t> pick(choices.size(), 1), parts;
    for (int tries = 0; !choices.empty() && tries < kHeaderTries && !found; ++tries) {
      parts.clear();
      for (size_t g = 0; g < choices.size(); ++g) parts.push_back(choices[g][pick[g]]);
      found = pieces_of(c, parts, pieces);
      size_t g = 0;
      while (g < choices.size() && ++pick[g] == choices[g].size()) pick[g++] = 1;
      if (g == choices.size()) break;
    }
    if (!found) {
      out.push_back(std::move(c));
      continue;
    }
    changed = true;
    for (auto& p : pieces) out.push_back(std::move(p));
  }
  cells = std::move(out);
  if (changed) Resolve(cells, l);
}

// Widens each single-column cell of a heading line over the empty columns around it, as far
// as it stays centred over them (within `tol`): the widest such range wins.
void SpanGroupHeadings(std::vector<Cell>& row, int columns, const std::vector<Extent>& extents,
                       double tol) {
  for (size_t n = 0; n < row.size(); ++n) {
    Cell& c = row[n];
    if (c.first != c.last) continue;
    // A cell that begins or ends where its column does belongs to that column alone.
    const Extent& own = extents[static_cast<size_t>(c.first)];
    if (std::abs(c.x0 - own.lo) <= tol / 2 || std::abs(c.x1 - own.hi) <= tol / 2) continue;
    const int free_lo = std::max(n == 0 ? 0 : row[n - 1].last + 1, c.first - kMaxGroupSpan);
    const int free_hi =
        std::min(n + 1 == row.size() ? columns - 1 : row[n + 1].first - 1, c.last + kMaxGroupSpan);
    const double mid = (c.x0 + c.x1) / 2;
    int best_lo = c.first, best_hi = c.last;
    for (int lo = free_lo; lo <= c.first; ++lo) {
      for (int hi = c.last; hi <= free_hi; ++hi) {
        if (hi - lo <= best_hi - best_lo) continue;
        const Extent& a = extents[static_cast<size_t>(lo)];
        const Extent& b = extents[static_cast<size_t>(hi)];
        if (!(a.lo <= a.hi) || !(b.lo <= b.hi)) continue;
        if (std::abs(mid - (a.lo + b.hi) / 2) <= tol) best_lo = lo, best_hi = hi;
      }
    }
    c.first = best_lo;
    c.last = best_hi;
  }
}

struct Row {
  size_t first_line = 0, last_line = 0;
  std::vector<Cell> cells;
};

// The last cell of a row (cells in column order, not overlapping) that shares a column with
// [first, last]; nullptr when none does.
template <typename Cells>
auto Overlapping(Cells& cells, int first, int last) -> decltype(&cells[0]) {
  auto it = std::upper_bound(cells.begin(), cells.end(), last,
                             [](int col, const Cell& c) { return col < c.first; });
  if (it == cells.begin() || std::prev(it)->last < first) return nullptr;
  return &*std::prev(it);
}

const Cell* CellAt(const std::vector<Cell>& cells, int col) { return Overlapping(cells, col, col); }

// Whether cell `up` of one line and cell `low` of the line below may be one wrapped cell: text
// starting or ending where the other does, or centred on it. (Whether the lines are set close enough is
// the caller's test.)
bool Wraps(const Cell& up, const Cell& low, double em) {
  if (up.numeric || low.numeric) return false;
  return std::abs(low.x0 - up.x0) <= kAlignTolerance * em ||
         std::abs(low.x1 - up.x1) <= kAlignTolerance * em ||
         std::abs((low.x0 + low.x1) / 2 - (up.x0 + up.x1) / 2) <= kAlignTolerance * em;
}

// Whether every cell of the partial line `part` is one wrapped cell with the cell of the line
// `full` in its columns, spanning no more columns than that one; `part_below` says which of the
// two lines is the lower one. The lines must be set closer than the rows of the block. In a
// table whose first column names every row, a line below a named row (`named_row`) without a
// name of its own, whose text only continues text cells above, is their next line, however it
// is set; so is, in the header lines (`named_row` for a line above), a line above a named row
// whose text only begins its headings ("to air" over "kg/year" beside "Substance").
bool Continues(const std::vector<Cell>& full, const Line& full_line,
               const std::vector<Cell>& part, const Line& part_line, bool part_below,
               double pitch, bool named_row) {
  if (full.empty() || part.empty()) return false;
  double d = std::abs(part_line.base - full_line.base);
  if (d > kLoosePitch * pitch) return false;
  const bool tight = d <= kTightPitch * pitch ||
                     (named_row && part.front().first > 0 &&
                      (part_below || full.front().first == 0));
  const double em = std::max(full_line.size, part_line.size);
  if (!tight) return false;
  for (const auto& c : part) {
    const Cell* p = CellAt(full, c.first);
    if (!p || c.last - c.first > p->last - p->first || !Wraps(*p, c, em)) return false;
  }
  return true;
}

// Adds the cells of a further line of a row: text in a column the row holds goes after a line
// break, the others take their place in column order.
void Join(Row& into, std::vector<Cell> cells) {
  std::vector<Cell> added;
  for (auto& c : cells) {
    if (Cell* p = Overlapping(into.cells, c.first, c.last)) {
      p->text += '\n';
      p->text += c.text;
    } else {
      added.push_back(std::move(c));
    }
  }
  if (added.empty()) return;
  std::vector<Cell> merged;
  merged.reserve(into.cells.size() + added.size());
  std::merge(std::make_move_iterator(into.cells.begin()), std::make_move_iterator(into.cells.end()),
             std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
             std::back_inserter(merged),
             [](const Cell& a, const Cell& b) { return a.first < b.first; });
  into.cells = std::move(merged);
}

std::vector<GridRow> LayoutBlock(const std::vector<Line>& lines, size_t begin, size_t end) {
  // The gutters between the columns, and the boundaries in their middles.
  const std::vector<Segment> gutters =
      SupportedCuts(lines, begin, end, Valleys(Coverage(lines, begin, end)));
  std::vector<double> cuts;
  for (const auto& g : gutters) cuts.push_back((g.a + g.b) / 2);
  const int columns = static_cast<int>(cuts.size()) + 1;

  std::vector<std::vector<Cell>> cells;
  for (size_t i = begin; i < end; ++i) cells.push_back(SplitLine(lines[i], cuts));

  std::vector<Extent> extents(static_cast<size_t>(columns));
  std::vector<std::vector<std::pair<double, double>>> spans(static_cast<size_t>(columns));
  double em = 0;
  std::vector<double> sizes;
  for (size_t i = begin; i < end; ++i) {
    if (!lines[i].structured) continue;
    em = std::max(em, lines[i].size);
    sizes.push_back(lines[i].size);
    for (const auto& c : cells[i - begin]) {
      if (c.first != c.last) continue;
      Extent& e = extents[static_cast<size_t>(c.first)];
      e.lo = std::min(e.lo, c.x0);
      e.hi = std::max(e.hi, c.x1);
      spans[static_cast<size_t>(c.first)].push_back({c.x0, c.x1});
    }
  }
  for (size_t k = 0; k < extents.size(); ++k) Align(extents[k], spans[k], kHeaderTolerance * em);
  double body_size = 0;
  if (!sizes.empty()) {
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    body_size = sizes[sizes.size() / 2];
  }
  // Header words are set at about the size of the cells below them; a title larger.
  if (columns > 1) {
    for (size_t i = begin; i < end; ++i) {
      // A line without columns is a title or a sentence, never header words.
      if (!lines[i].structured || lines[i].size > kHeaderSize * body_size) continue;
      SplitHeaders(cells[i - begin], lines[i], cuts, gutters, extents);
    }
  }

  // Group headings: in the header lines of a table (no figures above them), a heading over a
  // line that fills (nearly) every column spans the empty columns on either side that it
  // stands centred over ("2019" over "Male Female Total").
  if (columns > 2) {
    bool figures_above = false;
    for (size_t i = begin; i + 1 < end && !figures_above; ++i) {
      auto& row = cells[i - begin];
      for (const auto& t : lines[i].tokens) figures_above = figures_above || IsFigure(t.text);
      const auto& below = cells[i + 1 - begin];
      if (figures_above || row.empty() || 2 * row.size() > static_cast<size_t>(columns) ||
          5 * below.size() < 4 * static_cast<size_t>(columns)) {
        continue;
      }
      SpanGroupHeadings(row, columns, extents, kAlignTolerance * lines[i].size);
    }
  }

  // The usual distance between the baselines of neighbouring lines of the block.
  std::vector<double> pitches;
  for (size_t i = begin + 1; i < end; ++i) pitches.push_back(lines[i].base - lines[i - 1].base);
  double pitch = 0;
  if (!pitches.empty()) {
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    pitch = pitches[pitches.size() / 2];
  }

  // Whether the first column names (nearly) every row that shows columns.
  size_t structured = 0, named = 0;
  for (size_t i = begin; i < end; ++i) {
    if (!lines[i].structured) continue;
    ++structured;
    named += !cells[i - begin].empty() && cells[i - begin].front().first == 0;
  }
  const bool key_column = columns > 1 && structured >= 3 && 10 * named >= 9 * structured;

  // Whether text cells of line `i` sit only in columns that the fuller line `j` next to it
  // leaves empty: the lines of a wrapped cell above and below the middle of its row.
  auto fills = [&](size_t i, size_t j) {
    const auto& part = cells[i - begin];
    const auto& full = cells[j - begin];
    if (part.empty() || full.size() < part.size() || full.front().first != 0) return false;
    if (std::abs(lines[j].base - lines[i].base) > kLoosePitch * pitch) return false;
    for (const auto& c : part) {
      if (c.numeric || Overlapping(full, c.first, c.last)) return false;
    }
    return true;
  };

  // Whether no line of the block up to line `i` holds a figure: the header lines.
  std::vector<bool> no_figures(end - begin + 1, true);
  for (size_t i = begin; i < end; ++i) {
    bool figures = false;
    for (const auto& t : lines[i].tokens) figures = figures || IsFigure(t.text);
    no_figures[i - begin + 1] = no_figures[i - begin] && !figures;
  }
  auto header_zone = [&](size_t i) { return no_figures[i - begin + 1]; };

  std::vector<Row> rows;
  for (size_t i = begin; i < end; ++i) {
    // The cells of each line stay as they are: the next line is compared with them.
    const auto& mine = cells[i - begin];
    if (columns > 1 && !rows.empty() && rows.back().last_line + 1 == i) {
      Row& r = rows.back();
      // The line before, alone in its row, fills empty columns of this one.
      if (r.first_line == r.last_line && fills(r.first_line, i)) {
        std::vector<Cell> top = std::move(r.cells);
        r.cells = mine;
        Join(r, std::move(top));
        r.last_line = i;
        continue;
      }
      bool named = key_column && r.cells.front().first == 0;
      // A line that fills empty columns of the row below belongs there rather than here.
      bool below = i + 1 < end && fills(i, i + 1) &&
                   lines[i + 1].base - lines[i].base <= lines[i].base - lines[r.last_line].base;
      if (!below && Continues(r.cells, lines[r.last_line], mine, lines[i], true, pitch, named)) {
        Join(r, mine);
        r.last_line = i;
        continue;
      }
      // The line before, alone in its row, may be the first line of this row: wrapped text
      // above a row whose other cells sit lower (a label in the vertical middle, cells aligned
      // to the bottom).
      if (r.first_line == r.last_line && mine.size() > r.cells.size() &&
          Continues(mine, lines[i], r.cells, lines[r.last_line], false, pitch,
                    header_zone(i))) {
        std::vector<Cell> top = std::move(r.cells);
        r.cells = mine;
        for (auto& t : top) {
          if (Cell* p = Overlapping(r.cells, t.first, t.last)) p->text = t.text + "\n" + p->text;
        }
        r.last_line = i;
        continue;
      }
    }
    rows.push_back(Row{i, i, mine});
  }

  std::vector<GridRow> out;
  for (auto& r : rows) {
    GridRow g;
    g.columns = columns;
    // A line of text away from the table's rows (a page header, a note, a centred caption) is
    // not part of the table: one cell.
    if (r.first_line == r.last_line && !lines[r.first_line].structured && r.cells.size() == 1 &&
        r.cells[0].first > 0) {
      // Apart from the table: far from the lines next to it, or next to other lines of text.
      size_t i = r.first_line;
      bool alone_above = i == begin || !lines[i - 1].structured ||
                         lines[i].base - lines[i - 1].base > kAlonePitch * pitch;
      bool alone_below = i + 1 == end || !lines[i + 1].structured ||
                         lines[i + 1].base - lines[i].base > kAlonePitch * pitch;
      if (alone_above && alone_below) {
        out.push_back(GridRow{1, {GridCell{0, 1, std::move(r.cells[0].text)}}});
        continue;
      }
    }
    for (auto& c : r.cells) g.cells.push_back(GridCell{c.first, c.last - c.first + 1, std::move(c.text)});
    out.push_back(std::move(g));
  }
  return out;
}

// The lines between two paragraphs of prose may hold several tables. A new one begins after
// an empty line (a gap well beyond the usual pitch), or at a heading: a line without columns,
// set larger than the table line below it.
std::vector<std::pair<size_t, size_t>> SplitBlocks(const std::vector<Line>& lines, size_t begin,
                                                   size_t end) {
  std::vector<double> pitches;
  for (size_t i = begin + 1; i < end; ++i) pitches.push_back(lines[i].base - lines[i - 1].base);
  double pitch = 0;
  if (!pitches.empty()) {
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    pitch = pitches[pitches.size() / 2];
  }
  std::vector<std::pair<size_t, size_t>> blocks;
  size_t start = begin;
  for (size_t i = begin + 1; i < end; ++i) {
    const Line& l = lines[i];
    double d = l.base - lines[i - 1].base;
    bool gap = d > kBlockGap * pitch && d > kEmptyLine * std::max(l.size, lines[i - 1].size);
    // A heading or caption: a line without columns before a table line, set larger than it,
    // or set apart from the line above and no smaller than that one.
    bool heading = !l.structured && i + 1 < end && lines[i + 1].structured &&
                   (l.size >= kHeadingSize * lines[i + 1].size ||
                    (d > kCaptionGap * pitch && l.size >= lines[i - 1].size));
    // A code listing (all in a font of fixed pitch) beside lines without such a font.
    auto fixed = [](const Line& x, bool all) {
      auto mono = [](const Token& t) { return t.mono; };
      return all ? std::all_of(x.tokens.begin(), x.tokens.end(), mono)
                 : std::none_of(x.tokens.begin(), x.tokens.end(), mono);
    };
    const Line& p = lines[i - 1];
    bool code = (fixed(p, true) && fixed(l, false)) || (fixed(p, false) && fixed(l, true));
    if (gap || heading || code) {
      blocks.push_back({start, i});
      start = i;
    }
  }
  blocks.push_back({start, end});
  return blocks;
}

}  // namespace

Grid LayoutPage(std::vector<Word> words) {
  Normalize(words);
  Grid grid;
  if (words.empty()) return grid;
  std::vector<Line> lines;
  for (const auto& l : GroupLines(words)) lines.push_back(MakeLine(l));
  MarkProse(lines);
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].prose) {
      std::string text;
      for (const auto& t : lines[i].tokens) {
        if (!text.empty()) text += ' ';
        text += t.text;
      }
      grid.rows.push_back(GridRow{1, {GridCell{0, 1, std::move(text)}}});
      ++i;
      continue;
    }
    size_t end = i;
    while (end < lines.size() && !lines[end].prose) ++end;
    for (auto [b, e] : SplitBlocks(lines, i, end)) {
      for (auto& r : LayoutBlock(lines, b, e)) grid.rows.push_back(std::move(r));
    }
    i = end;
  }
  return grid;
}

}  // namespace korvane::extract
