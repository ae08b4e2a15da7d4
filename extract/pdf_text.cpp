#include "extract/pdf_text.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <poppler/ErrorCodes.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <poppler/cpp/poppler-global.h>
#include <fmt/format.h>

namespace korvane::extract {
namespace {

// Messages written and held back so far, and the texts of interest seen in the written ones.
struct MessageState {
  int64_t written = 0;
  int64_t held_back = 0;
  std::vector<std::string> said;  // the written messages; at most kMaxMessages
};

MessageState& Messages() {
  static MessageState state;
  return state;
}

void Forward(std::string_view message) {
  MessageState& m = Messages();
  if (m.written >= kMaxMessages) {
    ++m.held_back;
    return;
  }
  ++m.written;
  if (message.size() > kMaxMessageBytes) message = message.substr(0, kMaxMessageBytes);
  m.said.emplace_back(message);
  WriteErrorLine(message);
}

// poppler-cpp hands its messages over formatted; poppler's core gives the parts, which are
// formatted here the way poppler-cpp does, so both programs speak alike.
void FromCpp(const std::string& message, void*) { Forward(message); }

void FromCore(ErrorCategory, Goffset pos, const char* msg) {
  if (pos >= 0) {
    Forward(fmt::format("error ({}): {}", pos, msg));
  } else {
    Forward(fmt::format("error: {}", msg));
  }
}

// The frame in which text of poppler's rotation `rot` (0 to 3, quarter turns clockwise) reads
// upright, applied to a box.
void Unrotate(int rot, double& x0, double& y0, double& x1, double& y1) {
  double a = x0, b = y0, c = x1, d = y1;
  switch (rot & 3) {
    case 1: x0 = b, x1 = d, y0 = -c, y1 = -a; break;
    case 2: x0 = -c, x1 = -a, y0 = -d, y1 = -b; break;
    case 3: x0 = -d, x1 = -b, y0 = a, y1 = c; break;
    default: break;
  }
}

double UnrotateBase(int rot, double base) { return (rot == 1 || rot == 2) ? -base : base; }

// A copy of a word drawn again over itself (simulated bold, a shadow) is dropped, as poppler's
// own text output does: same text, left end and baseline within a fraction of the font size.
// Words are hashed by their text and their place on a grid of that size, so the test is linear.
constexpr double kDuplicateShift = 0.2;

struct PlaceKey {
  size_t text_hash;
  int64_t gx, gy;
  bool operator==(const PlaceKey&) const = default;
};
struct PlaceHash {
  size_t operator()(const PlaceKey& k) const {
    return k.text_hash ^ (std::hash<int64_t>()(k.gx) * 31) ^ (std::hash<int64_t>()(k.gy) * 1009);
  }
};

void DropDuplicates(std::vector<Word>& words) {
  if (words.size() < 2) return;
  std::unordered_map<PlaceKey, std::vector<size_t>, PlaceHash> seen;
  seen.reserve(words.size());
  std::vector<bool> drop(words.size(), false);
  bool any = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    double cell = std::max(w.size, 1.0);
    double bx = std::floor(w.x0 / cell), by = std::floor(w.base / cell);
    if (!std::isfinite(bx) || !std::isfinite(by) || std::abs(bx) > 1e12 || std::abs(by) > 1e12) {
      continue;
    }
    size_t h = std::hash<std::string_view>()(w.text);
    auto gx = static_cast<int64_t>(bx), gy = static_cast<int64_t>(by);
    bool dup = false;
    for (int64_t dx = -1; dx <= 1 && !dup; ++dx) {
      for (int64_t dy = -1; dy <= 1 && !dup; ++dy) {
        auto it = seen.find(PlaceKey{h, gx + dx, gy + dy});
        if (it == seen.end()) continue;
        for (size_t j : it->second) {
          const Word& o = words[j];
          if (o.text == w.text && std::abs(o.x0 - w.x0) < kDuplicateShift * cell &&
              std::abs(o.base - w.base) < kDuplicateShift * cell) {
            dup = true;
            break;
          }
        }
      }
    }
    if (dup) {
      drop[i] = any = true;
    } else {
      seen[PlaceKey{h, gx, gy}].push_back(i);
    }
  }
  if (!any) return;
  size_t k = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!drop[i]) words[k++] = std::move(words[i]);
  }
  words.resize(k);
}

// Figures set so tight that poppler runs them into one word ("167,012" and "45,007" drawn a
// tenth of an em apart read "167,01245,007"): digits have one advance in nearly every font, so a
// digit whose advance exceeds the word's usual digit advance by more than this many em is
// followed by a gap, and the word is parted there.
constexpr double kFigureGap = 0.06;

bool IsDigit(Unicode u) { return u >= '0' && u <= '9'; }
bool IsLower(Unicode u) { return u >= 'a' && u <= 'z'; }
bool IsUpper(Unicode u) { return u >= 'A' && u <= 'Z'; }

// Cells of a table set without any gap ("371Heavy filter", "MinDescription" under a column
// boundary at one x): a digit or small letter followed by a capital, at the same x in the words
// of at least kTouchingLines lines, is where one cell ends and the next begins. A word in a font
// of fixed pitch (code, where "getName" and "getType" line up) is never parted so.
constexpr int kTouchingLines = 3;
// The x of such a place, in steps of 1/20 point.
int64_t EdgeKey(double x) { return std::llround(x * 20); }

bool ClassChange(const TextWord& w, int c) {
  Unicode u = *w.getChar(c - 1), v = *w.getChar(c);
  // The capital begins a word ("Heavy", "Description"), not a unit's last letter ("MiB").
  return (IsDigit(u) || IsLower(u)) && IsUpper(v) && c + 1 < w.getLength() &&
         IsLower(*w.getChar(c + 1));
}

// The places of class changes that line up over several lines, from the words of one page.
std::unordered_set<int64_t> AlignedChanges(TextWordList& list) {
  std::unordered_map<int64_t, std::pair<double, int>> seen;  // key -> last baseline, lines
  for (int i = 0; i < list.getLength(); ++i) {
    const TextWord* w = list.get(i);
    if (w->getRotation() != 0 || (w->getFontInfo(0) && w->getFontInfo(0)->isFixedWidth())) {
      continue;
    }
    for (int c = 1; c < w->getLength(); ++c) {
      if (!ClassChange(*w, c)) continue;
      auto [it, fresh] = seen.try_emplace(EdgeKey(w->getEdge(c)), w->getBaseline(), 1);
      if (!fresh && it->second.first != w->getBaseline()) {
        it->second = {w->getBaseline(), it->second.second + 1};
      }
    }
  }
  std::unordered_set<int64_t> aligned;
  for (const auto& [key, v] : seen) {
    if (v.second >= kTouchingLines) aligned.insert(key);
  }
  return aligned;
}

// Appends `word` (made from `w`) to `out`, parted where its figures leave a gap and at the
// class changes in `aligned`.
void SplitTouching(const TextWord& w, Word& word, const std::unordered_set<int64_t>& aligned,
                   std::vector<Word>& out) {
  const int len = w.getLength();
  std::vector<double> advances;
  for (int c = 0; c + 1 < len; ++c) {
    if (IsDigit(*w.getChar(c))) advances.push_back(w.getEdge(c + 1) - w.getEdge(c));
  }
  double digit = 0;
  if (advances.size() >= 4) {
    std::nth_element(advances.begin(), advances.begin() + advances.size() / 2, advances.end());
    digit = advances[advances.size() / 2];
  }
  const double extra = kFigureGap * w.getFontSize();
  const bool fixed = w.getFontInfo(0) && w.getFontInfo(0)->isFixedWidth();
  int start = 0;
  double x0 = word.x0;
  bool cell_start = false;
  for (int c = 1; c < len; ++c) {
    Unicode u = *w.getChar(c - 1), v = *w.getChar(c);
    double end = w.getEdge(c);
    bool part = false;
    if (digit > 0 && IsDigit(u) && (IsDigit(v) || v == '-' || v == '+' || v == '(' || v == '$') &&
        w.getEdge(c) - w.getEdge(c - 1) - digit > extra) {
      part = true;
      end = w.getEdge(c - 1) + digit;
    } else if (!fixed && !aligned.empty() && ClassChange(w, c) &&
               aligned.count(EdgeKey(w.getEdge(c)))) {
      part = cell_start = true;
    }
    if (!part) continue;
    Word left = word;
    left.text.clear();
    for (int k = start; k < c; ++k) AppendUTF8(left.text, *w.getChar(k));
    left.x0 = x0;
    left.x1 = end;
    left.space_after = false;
    out.push_back(std::move(left));
    word.cell_start = cell_start;
    cell_start = false;
    start = c;
    x0 = w.getEdge(c);
  }
  if (start == 0) {
    out.push_back(std::move(word));
    return;
  }
  word.text.clear();
  for (int k = start; k < len; ++k) AppendUTF8(word.text, *w.getChar(k));
  word.x0 = x0;
  out.push_back(std::move(word));
}

}  // namespace

void InstallMessageForwarding() {
  poppler::set_debug_error_function(FromCpp, nullptr);
  setErrorCallback(FromCore);
}

bool PopplerSaid(std::string_view text) {
  for (const auto& m : Messages().said) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

void ReportHeldBackMessages() {
  if (int64_t n = Messages().held_back; n > 0) {
    WriteErrorLine(fmt::format("poppler: {} more messages not shown", n));
  }
}

void WriteErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::unique_ptr<TextDocument> TextDocument::Open(const std::string& path, Status& status) {
  // poppler's global settings live while a document does; the first one sets them up.
  static GlobalParamsIniter params(FromCore);
  std::unique_ptr<TextDocument> d(new TextDocument);
  d->doc_ = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  if (!d->doc_->isOk()) {
    status = d->doc_->getErrorCode() == errEncrypted ? Status::kEncrypted : Status::kDamaged;
    return nullptr;
  }
  // No file; content-stream order, which skips poppler's line and block building.
  d->dev_ = std::make_unique<TextOutputDev>(nullptr, false, 0, true, false);
  if (!d->dev_->isOk()) {
    status = Status::kDamaged;
    return nullptr;
  }
  status = Status::kOk;
  return d;
}

TextDocument::~TextDocument() = default;

int TextDocument::Pages() const { return doc_->getNumPages(); }

std::vector<Word> TextDocument::PageWords(int index) {
  std::vector<Word> words;
  if (!doc_->getPage(index + 1)) return words;
  // 72 dpi, the crop box, the page's own rotation, annotations drawn: what a reader sees.
  doc_->displayPageSlice(dev_.get(), index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1);
  std::unique_ptr<TextWordList> list = dev_->makeWordList();
  if (!list) return words;
  const int n = list->getLength();
  words.reserve(static_cast<size_t>(n));
  // Text set sideways (a landscape table on a portrait page) is read in its own upright frame:
  // the frame of the rotation that most characters have.
  std::array<int64_t, 4> per_rotation{};
  for (int i = 0; i < n; ++i) {
    const TextWord* w = list->get(i);
    per_rotation[static_cast<size_t>(w->getRotation() & 3)] += w->getLength();
  }
  const int rot = static_cast<int>(std::max_element(per_rotation.begin(), per_rotation.end()) -
                                   per_rotation.begin());
  const std::unordered_set<int64_t> aligned =
      rot == 0 ? AlignedChanges(*list) : std::unordered_set<int64_t>();
  for (int i = 0; i < n; ++i) {
    const TextWord* w = list->get(i);
    Word out;
    w->getBBox(&out.x0, &out.y0, &out.x1, &out.y1);
    Unrotate(rot, out.x0, out.y0, out.x1, out.y1);
    const int len = w->getLength();
    out.text.reserve(static_cast<size_t>(len));
    for (int c = 0; c < len; ++c) AppendUTF8(out.text, *w->getChar(c));
    out.size = w->getFontSize();
    out.mono = len > 0 && w->getFontInfo(0) && w->getFontInfo(0)->isFixedWidth();
    // A word of another rotation keeps its place; its baseline does not run along our lines.
    out.base = (w->getRotation() & 3) == rot ? UnrotateBase(rot, w->getBaseline())
                                             : std::numeric_limits<double>::quiet_NaN();
    // Characters skipped between two words in content order are blanks (poppler ends a word at
    // a blank and does not keep it).
    if (i + 1 < n) {
      const TextWord* next = list->get(i + 1);
      out.space_after = next->getCharPos() > w->getCharPos() + w->getCharLen();
    }
    out.order = i;
    if (rot == 0 && w->getRotation() == 0) {
      SplitTouching(*w, out, aligned, words);
    } else {
      words.push_back(std::move(out));
    }
  }
  DropDuplicates(words);
  return words;
}

void AppendUTF8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ustring holds UTF-16 code units. poppler's own to_utf8 opens an iconv converter for every
// call; the conversion is simple enough to do here. An unpaired surrogate becomes U+FFFD.
std::string ToUTF8(const poppler::ustring& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUTF8(out, c);
  }
  return out;
}

}  // namespace korvane::extract
