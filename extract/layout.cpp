#include "extract/layout.h"

#include <algorithm>
#include <cmath>

namespace korvane::extract {
namespace {

// A word joins a line when their vertical extents overlap by at least this share of the
// smaller of the two heights: a superscript or a shifted baseline overlaps its line almost
// fully, the line above or below by little (boxes are about 1.16 em high, lines >= 1 em apart).
constexpr double kLineOverlap = 0.5;
// Words closer than this many box heights form one run. A blank is about 0.25 to 0.32 em
// (0.22 to 0.28 box heights); column gaps are wider than two blanks.
constexpr double kRunGap = 0.55;
// Below this gap (in box heights) two words of a run touch and are joined without a blank (a
// superscript right after its word), unless the text layer saw a blank between the two.
constexpr double kTouchGap = 0.12;
// How far (in box heights) a run may reach over a column boundary and still stay in its column.
constexpr double kBoundarySlack = 0.25;
// The lines nearest above a word that are tried when grouping words into lines.
constexpr size_t kLinesTried = 8;

double Height(const Word& w) { return std::max(w.y1 - w.y0, 1e-3); }

struct Line {
  double y0 = 0, y1 = 0;
  std::vector<Word> words;
};

struct Run {
  double x0 = 0, x1 = 0, h = 0;
  std::string text;
};

std::vector<Line> GroupLines(std::vector<Word> words) {
  std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    double ca = a.y0 + a.y1, cb = b.y0 + b.y1;
    if (ca != cb) return ca < cb;
    return a.x0 < b.x0;
  });
  std::vector<Line> lines;
  for (auto& w : words) {
    Line* best = nullptr;
    double best_share = kLineOverlap;
    size_t tried = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && tried < kLinesTried; ++it, ++tried) {
      double overlap = std::min(it->y1, w.y1) - std::max(it->y0, w.y0);
      double share = overlap / std::min(Height(w), std::max(it->y1 - it->y0, 1e-3));
      if (share >= best_share) {
        best_share = share;
        best = &*it;
      }
    }
    if (!best) {
      lines.push_back(Line{w.y0, w.y1, {}});
      best = &lines.back();
    }
    best->y0 = std::min(best->y0, w.y0);
    best->y1 = std::max(best->y1, w.y1);
    best->words.push_back(std::move(w));
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.y0 + a.y1 < b.y0 + b.y1; });
  for (auto& l : lines) {
    std::stable_sort(l.words.begin(), l.words.end(),
                     [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  }
  return lines;
}

std::vector<Run> SplitRuns(const Line& line) {
  std::vector<Run> runs;
  const Word* prev = nullptr;
  for (const auto& w : line.words) {
    double h = Height(w);
    if (prev) {
      double gap = w.x0 - prev->x1;
      double ref = std::max(h, Height(*prev));
      if (gap < kRunGap * ref) {
        Run& r = runs.back();
        bool blank_seen = prev->space_after && w.order == prev->order + 1;
        if (blank_seen || gap > kTouchGap * ref) r.text += ' ';
        r.text += w.text;
        r.x1 = std::max(r.x1, w.x1);
        r.h = std::max(r.h, h);
        prev = &w;
        continue;
      }
    }
    runs.push_back(Run{w.x0, w.x1, h, w.text});
    prev = &w;
  }
  return runs;
}

// A stretch of x over which the number of covering runs is constant.
struct Segment {
  double a = 0, b = 0;
  int count = 0;
};

// The coverage profile of the lines with two or more runs: the lines that show columns. Single
// runs (titles, paragraphs, rows with one value) would only fill the gaps.
std::vector<Segment> Coverage(const std::vector<std::vector<Run>>& lines) {
  std::vector<std::pair<double, int>> edges;
  for (const auto& runs : lines) {
    if (runs.size() < 2) continue;
    for (const auto& r : runs) {
      edges.push_back({r.x0, +1});
      edges.push_back({r.x1, -1});
    }
  }
  // At equal x, ends come before starts, so touching runs leave no zero-width hill.
  std::sort(edges.begin(), edges.end());
  std::vector<Segment> segs;
  int count = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    count += edges[i].second;
    if (i + 1 == edges.size()) break;
    double a = edges[i].first, b = edges[i + 1].first;
    if (b <= a) continue;
    if (!segs.empty() && segs.back().count == count && segs.back().b == a) {
      segs.back().b = b;
    } else {
      segs.push_back(Segment{a, b, count});
    }
  }
  // Zero-width steps can leave equal neighbours apart; join them.
  std::vector<Segment> merged;
  for (const auto& s : segs) {
    if (!merged.empty() && merged.back().count == s.count) {
      merged.back().b = s.b;
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

// The cut points between columns: the middles of the deep valleys of the coverage profile.
// A valley is deep when it holds at most half of the lower of the highest points on either side
// (scanning outwards until the profile drops below the valley): crossing runs (titles, spanning
// headings) leave a few lines in a true gap, while the ragged end of a column only makes a
// shallow step.
std::vector<double> ColumnCuts(const std::vector<Segment>& segs) {
  std::vector<double> cuts;
  for (size_t i = 1; i + 1 < segs.size(); ++i) {
    int c = segs[i].count;
    if (c >= segs[i - 1].count || c >= segs[i + 1].count) continue;
    int left = 0, right = 0;
    for (size_t j = i; j-- > 0 && segs[j].count >= c;) left = std::max(left, segs[j].count);
    for (size_t j = i + 1; j < segs.size() && segs[j].count >= c; ++j) {
      right = std::max(right, segs[j].count);
    }
    int peak = std::min(left, right);
    if (peak - c >= 1 && 2 * c <= peak) cuts.push_back((segs[i].a + segs[i].b) / 2);
  }
  return cuts;
}

int ColumnOf(const std::vector<double>& cuts, double x) {
  return static_cast<int>(std::lower_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
}

}  // namespace

Grid LayoutPage(std::vector<Word> words) {
  // Boxes of mirrored text come with their edges swapped; a box with a coordinate that is not a
  // number (a broken text matrix) has no place on the page and would break the sorting.
  for (auto& w : words) {
    if (w.x1 < w.x0) std::swap(w.x0, w.x1);
    if (w.y1 < w.y0) std::swap(w.y0, w.y1);
  }
  std::erase_if(words, [](const Word& w) {
    return w.text.empty() || !std::isfinite(w.x0) || !std::isfinite(w.x1) ||
           !std::isfinite(w.y0) || !std::isfinite(w.y1);
  });
  Grid grid;
  if (words.empty()) return grid;

  std::vector<std::vector<Run>> lines;
  for (const auto& line : GroupLines(std::move(words))) lines.push_back(SplitRuns(line));

  std::vector<double> cuts = ColumnCuts(Coverage(lines));
  grid.columns = static_cast<int>(cuts.size()) + 1;

  for (const auto& runs : lines) {
    GridRow row;
    for (const auto& r : runs) {
      double slack = kBoundarySlack * r.h;
      int first = ColumnOf(cuts, r.x0 + slack);
      int last = ColumnOf(cuts, r.x1 - slack);
      if (last < first) first = last = ColumnOf(cuts, (r.x0 + r.x1) / 2);
      // Runs come left to right; one that reaches into the previous cell's columns joins it.
      if (!row.empty() && first <= row.back().col + row.back().span - 1) {
        GridCell& prev = row.back();
        prev.span = std::max(prev.col + prev.span - 1, last) - prev.col + 1;
        prev.text += ' ';
        prev.text += r.text;
        continue;
      }
      row.push_back(GridCell{first, last - first + 1, r.text});
    }
    grid.rows.push_back(std::move(row));
  }
  return grid;
}

}  // namespace korvane::extract
