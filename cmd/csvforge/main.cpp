// csvforge: table markup on standard input, CSV on standard output. Arguments are ignored.
//
// Exit status 0 when the markup ends properly; otherwise one log line "Failed to convert HTML to
// CSV: <cause>" and status 1. A standard output whose reader has gone ends the program by SIGPIPE.
#include <csignal>
#include <memory>
#include <unistd.h>

#include "pkg/format/csv/csv.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"

namespace platform = korvane::platform;

int main() {
  // The broken-pipe signal must end the program even when the parent ignored it.
  std::signal(SIGPIPE, SIG_DFL);
  auto in = platform::Stdin();
  auto out = korvane::format::csv::FromHTML(
      std::make_shared<platform::ReadCloserOf>(in, [in] { return in->Close(); }));
  auto res = platform::Copy(*platform::Stdout(), *out);
  if (res.err) {
    platform::Logf("Failed to convert HTML to CSV: {}", res.err);
    _exit(1);
  }
  // The conversion thread may still be winding down: leave without running static destructors.
  _exit(0);
}
