// The extraction runner: runs korvane-html on a PDF and streams its table markup into a writer.
//
// Every failure of the run (korvane-html missing, a failed start, a non-zero status, a signal,
// a failed delivery) is reported inside the markup as one final `exception` element of type
// "internal"; nothing is returned. korvane-html gets SIGKILL as its parent-death signal, so it
// dies with the process (Linux ties that signal to the starting thread, which here is the
// caller's thread and lives until korvane-html has been reaped).
//
// korvane-html's error output goes to the process's standard error as it comes, up to
// kMaxErrorOutputLogged bytes a run; the rest is read and dropped, and one log line says how many
// bytes were dropped.
//
// Threads: TablesToXML blocks its caller until korvane-html has ended and been reaped. Writes to
// `w` come from one thread at a time (the copying thread, then the caller's), so `w` needs no
// lock. The runner never closes `w`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"

namespace korvane::format::pdf {

// The most of one korvane-html run's error output that reaches the log.
inline constexpr uint64_t kMaxErrorOutputLogged = 64 << 10;

void TablesToXML(std::shared_ptr<platform::Writer> w, const std::string& pdfPath);

// Writes `<exception filename=%q type="internal" data=%q style="display: none"></exception>`
// and a line feed in one write; a failed write is logged.
void writeExceptionTag(platform::Writer& w, std::string_view filename, const platform::Error& err);

}  // namespace korvane::format::pdf
