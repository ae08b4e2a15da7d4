// libFuzzer target: malformed table markup through the workbook conversion, in both modes. The
// first input byte sets the size of the pieces the reader hands out, as in markup_fuzz.
//
// Beside crashes, leaks, undefined behaviour and hangs it reads the workbook back and checks that
// every reference it writes (the dimension, the merges, the cells, the column definitions) lies
// on a sheet: columns A to XFD, rows 1 to 1048576, a range's end not before its start.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/format/xlsx/unzip_test_util.h"
#include "pkg/format/xlsx/xlsx.h"
#include "pkg/platform/log.h"
#include "tests/support/piece_reader.h"

namespace {

namespace xlsx = korvane::format::xlsx;
using korvane::testing::PieceReader;

constexpr uint64_t kColumns = 16384, kRows = 1048576;

void check(bool ok) {
  if (!ok) std::abort();
}

// A cell reference "AB12" at the front of `s`, consumed; its column from 1 and its row.
struct Ref {
  uint64_t col = 0, row = 0;
};
Ref parseRef(std::string_view& s) {
  Ref r;
  size_t i = 0;
  for (; i < s.size() && s[i] >= 'A' && s[i] <= 'Z'; ++i) {
    check(i < 3);  // XFD has three letters
    r.col = r.col * 26 + static_cast<uint64_t>(s[i] - 'A' + 1);
  }
  check(i > 0);
  size_t digits = i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    check(i - digits < 7);
    r.row = r.row * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  check(i > digits && s[digits] != '0');
  check(r.col <= kColumns && r.row <= kRows);
  s.remove_prefix(i);
  return r;
}

// Every value of the attribute `attr` (with its opening quote) in `xml`, each a reference or a
// range of two.
void checkRefs(const std::string& xml, std::string_view attr) {
  for (size_t at = xml.find(attr); at != std::string::npos; at = xml.find(attr, at + 1)) {
    std::string_view v(xml);
    v.remove_prefix(at + attr.size());
    Ref first = parseRef(v);
    if (!v.empty() && v[0] == ':') {
      v.remove_prefix(1);
      Ref last = parseRef(v);
      check(last.col >= first.col && last.row >= first.row);
    }
    check(!v.empty() && v[0] == '"');
  }
}

// Column definitions: min and max from 1 to 16384, one column each.
void checkCols(const std::string& xml) {
  for (size_t at = xml.find("<col min=\""); at != std::string::npos; at = xml.find("<col min=\"", at + 1)) {
    uint64_t min = std::strtoull(xml.c_str() + at + 10, nullptr, 10);
    size_t max_at = xml.find("max=\"", at);
    check(max_at != std::string::npos);
    uint64_t max = std::strtoull(xml.c_str() + max_at + 5, nullptr, 10);
    check(min >= 1 && min == max && max <= kColumns);
  }
}

void fuzzWorkbook(const std::string& in, size_t chunk, xlsx::mode m) {
  PieceReader r(in, chunk);
  korvane::platform::StringWriter out;
  korvane::platform::Error err = xlsx::copyAsXLSX(out, r, m);
  if (err) {
    // The one failure without a writer fault: no table, so no sheet, and nothing written.
    check(err.message() == "Workbook must contains atleast one worksheet" && out.str().empty());
    return;
  }
  for (int sheet = 1;; ++sheet) {
    std::string xml = xlsx::ReadPart(out.str(), "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    if (xml.rfind("(no ", 0) == 0) {
      check(sheet > 1);
      break;
    }
    checkRefs(xml, "<dimension ref=\"");
    checkRefs(xml, "<mergeCell ref=\"");
    checkRefs(xml, "<c r=\"");
    checkCols(xml);
  }
}

// The stop lines of the conversion would flood the fuzzer's output.
korvane::platform::StringWriter quiet;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  korvane::platform::SetLogOutput(&quiet);
  quiet.str().clear();
  size_t chunk = data[0] % 32 + 1;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzWorkbook(in, chunk, xlsx::single);
  fuzzWorkbook(in, chunk, xlsx::multiple);
  return 0;
}
