// One "csv" conversion as the service runs it: korvane-html (found in PATH) into an in-memory
// pipe on a thread of its own, the csv format's converter reading the pipe, the CSV copied to
// standard output. Usage: korvane_runner_bench PDF_PATH
#include <cstdio>
#include <thread>

#include "pkg/format/format.h"
#include "pkg/format/pdf/tables.h"
#include "pkg/platform/file.h"
#include "pkg/platform/pipe.h"
#include "pkg/util/util.h"

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvane_runner_bench PDF_PATH\n");
    return 2;
  }
  std::string path = argv[1];
  auto [r, w] = platform::NewPipe();
  std::thread runner([w = w, path] {
    format::pdf::TablesToXML(w, path);
    util::LogCloseError([&] { return w->Close(); }, "xmlW.Close");
  });
  auto content = format::CSV.FromHTML(r);
  platform::IOResult copied = platform::Copy(*platform::Stdout(), *content);
  util::LogCloseError([&] { return content->Close(); }, "content.Close");
  runner.join();
  if (copied.err) {
    std::fprintf(stderr, "copy: %s\n", copied.err.message().c_str());
    return 1;
  }
  return 0;
}
