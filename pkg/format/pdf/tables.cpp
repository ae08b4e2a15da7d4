#include "pkg/format/pdf/tables.h"

#include <chrono>
#include <csignal>

#include "pkg/format/pdf/discard.h"
#include "pkg/format/pdf/error_output.h"
#include "pkg/platform/command.h"
#include "pkg/platform/duration.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"
#include "pkg/platform/path.h"
#include "pkg/platform/quote.h"
#include "pkg/util/util.h"

namespace korvane::format::pdf {

using platform::Error;

void writeExceptionTag(platform::Writer& w, std::string_view filename, const Error& err) {
  std::string line = fmt::format(
      "<exception filename={} type=\"internal\" data={} style=\"display: none\"></exception>\n",
      platform::Quote(filename), platform::Quote(err.message()));
  platform::IOResult res = w.Write(line);
  if (res.err) platform::Logf("writeExceptionTag: {}", res.err.message());
}

namespace {

// The run up to its final steps; returns the run's error.
Error run(const std::shared_ptr<platform::Writer>& w, const std::string& pdfPath) {
  platform::Command cmd("korvane-html", {pdfPath});
  cmd.Stdout = w;
  util::SetPdeathsig(cmd, SIGKILL);
  auto stderrPipe = cmd.StderrPipe();
  if (!stderrPipe) return stderrPipe.error();
  platform::Log("Start korvane-html");
  if (Error err = cmd.Start()) return err;

  // Its messages reach the log as they come, up to a bound; the rest is read and counted.
  auto stderr_ = platform::Stderr();
  PrefixWriter logged(stderr_, kMaxErrorOutputLogged);
  platform::IOResult copied = platform::Copy(logged, **stderrPipe);
  if (copied.err) {
    platform::Logf("Error io.Copy(os.Stderr, stderr): {}", copied.err.message());
    discard(**stderrPipe);
  } else if (logged.Dropped() > 0) {
    if (!logged.AtLineStart()) (void)stderr_->Write("\n");
    platform::Logf("Dropped {} more bytes of korvane-html's error output", logged.Dropped());
  }
  Error waited = cmd.Wait();
  if (waited) platform::Logf("parallel-korvane-html fail: {}", waited.message());
  return waited;
}

}  // namespace

void TablesToXML(std::shared_ptr<platform::Writer> w, const std::string& pdfPath) {
  auto start = std::chrono::steady_clock::now();
  Error err = run(w, pdfPath);
  platform::Logf("Took {} to run korvane-html",
                 platform::FormatDuration(std::chrono::steady_clock::now() - start));
  if (err) writeExceptionTag(*w, platform::PathBase(pdfPath), err);
}

}  // namespace korvane::format::pdf
