// libFuzzer target: malformed table markup through the HTML tokenizer, the table tokenizer and
// the CSV conversion. The first input byte sets the size of the pieces the reader hands out, so
// that every token boundary meets every buffer boundary.
//
// Beside crashes, leaks and hangs it checks that the raw bytes of the HTML tokens are the input
// in order, with only "</>" and an unfinished last tag left out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/format/csv/csv.h"
#include "pkg/format/table/tokenizer.h"
#include "pkg/platform/html/tokenizer.h"
#include "tests/support/piece_reader.h"

namespace {

using korvane::testing::PieceReader;
namespace html = korvane::platform::html;

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzzHTML(const std::string& in, size_t chunk) {
  PieceReader r(in, chunk);
  html::Tokenizer z(r);
  size_t pos = 0;
  bool after_raw_start = false;  // the next token may be raw text, which can begin with "</>"
  for (;;) {
    html::TokenType tt = z.Next();
    std::string_view raw = z.Raw();
    if (tt == html::TokenType::Error) {
      check(raw.empty());
      check(z.Err() == korvane::platform::ErrEOF);
      break;
    }
    (void)z.Text();
    (void)z.TagName();
    for (const auto& a : z.Attrs()) check(a.Key.size() <= raw.size() * 3);
    check(!raw.empty());
    // Outside raw text no token begins with "</>": the tokenizer drops it.
    while (!after_raw_start && in.compare(pos, 3, "</>") == 0) pos += 3;
    check(in.compare(pos, raw.size(), raw) == 0);
    pos += raw.size();
    after_raw_start = false;
    if (tt == html::TokenType::StartTag || tt == html::TokenType::SelfClosingTag) {
      for (std::string_view name : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                                    "noscript", "plaintext"}) {
        if (z.TagName() == name) after_raw_start = true;
      }
    }
  }
  while (in.compare(pos, 3, "</>") == 0) pos += 3;
  // What is left is skipped "</>" or an unfinished tag.
  check(pos == in.size() || in[pos] == '<');
}

void fuzzTable(const std::string& in, size_t chunk) {
  PieceReader r(in, chunk);
  auto t = korvane::format::table::NewTokenizer(r);
  for (;;) {
    auto res = t->Next();
    if (res.err) break;
  }
}

void fuzzCSV(const std::string& in, size_t chunk) {
  PieceReader r(in, chunk);
  korvane::platform::StringWriter out;
  korvane::platform::Error err = korvane::format::csv::convert(r, out);
  check(static_cast<bool>(err));
  // Every text before a failure ends with a complete record.
  check(out.str().empty() || out.str().back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = data[0] % 32 + 1;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzHTML(in, chunk);
  fuzzTable(in, chunk);
  fuzzCSV(in, chunk);
  return 0;
}
