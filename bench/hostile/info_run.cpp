// One metadata run as the service makes it: NewInfo on a PDF, with leafpress found in PATH.
// Prints the outcome, how much of leafpress's error output was kept and the peak memory of this
// process alone (leafpress's own is not in it). Usage: korvane_info_run PDF_PATH
#include <cstdio>
#include <sys/resource.h>

#include "pkg/format/pdf/info.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvane_info_run PDF_PATH\n");
    return 2;
  }
  auto [info, err] = korvane::format::pdf::NewInfo(argv[1]);
  struct rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("error: %.200s\nerror text: %zu bytes\nkept error output: %zu bytes\npeak memory of the caller: %ld KiB\n",
              err ? err.message().c_str() : "none", err.message().size(), info.Error.size(), self.ru_maxrss);
  return 0;
}
