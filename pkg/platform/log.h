// The process-wide log: one line per event on standard error,
// "YYYY/MM/DD HH:MM:SS message\n" in local time, written with a single write so that lines of
// concurrent threads never interleave. A line feed is added unless the message ends with one.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pkg/platform/io.h"

namespace korvane::platform {

void Log(std::string_view message);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  Log(fmt::format(f, std::forward<Args>(args)...));
}

// Redirects the log (tests). nullptr restores standard error. The writer must outlive its use.
void SetLogOutput(Writer* w);

}  // namespace korvane::platform
