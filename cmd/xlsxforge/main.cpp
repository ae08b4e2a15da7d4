// xlsxforge: table markup on standard input, one XLSX workbook on standard output.
//
//   xlsxforge single    every table on one sheet
//   xlsxforge multiple  one sheet per table
//
// Exit status 0 on success, 1 on a usage error or a failed conversion or output, 2 on an
// internal fault (an invalid sheet name setting).
#include <cstdlib>
#include <string_view>

#include "pkg/format/xlsx/xlsx.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"

#ifndef XLSXFORGE_SHEET_NAME
#error "XLSXFORGE_SHEET_NAME (the sheet name of single mode) must be defined by the build"
#endif

namespace xlsx = korvane::format::xlsx;
namespace platform = korvane::platform;

int main(int argc, char** argv) {
  if (argc != 2) {
    platform::Log("usage: xlsxforge <single|multiple>");
    return 1;
  }
  std::string_view arg = argv[1];
  xlsx::mode m;
  if (arg == "single") {
    m = xlsx::single;
  } else if (arg == "multiple") {
    m = xlsx::multiple;
  } else {
    platform::Log("usage: xlsxforge <single|multiple>");
    return 1;
  }
  xlsx::singleSheetName = XLSXFORGE_SHEET_NAME;

  auto out = xlsx::fromHTML(platform::Stdin(), m);
  auto stdout_ = platform::Stdout();
  auto copied = platform::Copy(*stdout_, *out);
  if (copied.err) platform::Logf("Failed to convert XLSX: {}", copied.err);
  // The conversion thread is detached and may still be running (after a failed write it waits
  // on the pipe), so the process ends without running static destructors under its feet.
  // Nothing is buffered: the log and the standard output are written directly.
  std::_Exit(copied.err ? 1 : 0);
}
