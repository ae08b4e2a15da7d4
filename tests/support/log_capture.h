// Captures the process log (platform::Log) for the scope of a LogCapture, from any thread.
// REQUIRES: one LogCapture at a time; it restores standard error as the log's output when it
// goes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/io.h"

namespace korvane::testing {

class LogCapture : public platform::Writer {
 public:
  LogCapture();
  ~LogCapture() override;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far, as written ("YYYY/MM/DD HH:MM:SS message\n" a line).
  std::string Text() const;
  // Each line's message, without its date and time. The extraction runner's line "Took 1.5ms
  // to run korvane-html" reads "Took D to run korvane-html", so whole lists compare.
  std::vector<std::string> Messages() const;

  platform::IOResult Write(std::string_view p) override;

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace korvane::testing
