// Small helpers shared by the service's packages: logging a failed release, and the
// parent-death signal of a child process.
//
// Both are safe to call from any thread; SetPdeathsig changes only the description it is given.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "pkg/platform/command.h"
#include "pkg/platform/error.h"

namespace korvane::util {

// Calls doClose once; a failure is logged, never returned. With exactly one label the line reads
// "LABEL: ERROR"; with none or several, "Error closing object: TYPE ERROR".
void LogCloseError(const std::function<platform::Error()>& doClose, std::vector<std::string_view> fmtString);

template <class... Labels>
void LogCloseError(const std::function<platform::Error()>& doClose, Labels... fmtString) {
  LogCloseError(doClose, std::vector<std::string_view>{std::string_view(fmtString)...});
}

// Gives a child that has not started yet the signal the system sends it when this process
// ends. Creates the process attributes when cmd has none; keeps the others it has.
// Note: Linux sends the signal when the thread that started the child ends, so start the child
// on a thread that outlives it (the runners wait for their children on the starting thread).
void SetPdeathsig(platform::Command& cmd, int signal);

}  // namespace korvane::util
