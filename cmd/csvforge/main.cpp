// csvforge: table markup on standard input, CSV on standard output. Arguments are ignored.
//
// Exit status 0 when the markup ends properly; otherwise one log line "Failed to convert HTML to
// CSV: <cause>" and status 1, the cause being the conversion's error or the failed write to
// standard output. A standard output whose reader has gone ends the program by SIGPIPE.
//
// The conversion loop of csv::FromHTML runs here on the main thread, writing its 4096-byte
// pieces straight to standard output: the output, its pieces and the failures are those of
// copying FromHTML's stream, without a thread hand-over for every piece, which on a loaded
// machine cost as much as the conversion itself.
#include <csignal>
#include <unistd.h>

#include "pkg/format/csv/csv.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"

namespace platform = korvane::platform;

namespace {

// Standard output, remembering its first write failure so that it is reported as itself.
class Output : public platform::Writer {
 public:
  platform::IOResult Write(std::string_view p) override {
    auto res = out_->Write(p);
    if (res.err && !err) err = res.err;
    return res;
  }
  platform::Error err;

 private:
  std::shared_ptr<platform::File> out_ = platform::Stdout();
};

}  // namespace

int main() {
  // The broken-pipe signal must end the program even when the parent ignored it.
  std::signal(SIGPIPE, SIG_DFL);
  Output out;
  platform::Error err = korvane::format::csv::convert(*platform::Stdin(), out);
  if (out.err) err = out.err;
  if (err != platform::ErrEOF) {
    platform::Logf("Failed to convert HTML to CSV: {}", err);
    return 1;
  }
  return 0;
}
