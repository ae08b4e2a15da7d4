// Captures the process log for a test. Messages() gives each line without its date and time;
// the time line of the extraction runner has its duration replaced by "D", so tests can compare
// whole lists of lines.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "pkg/platform/io.h"
#include "pkg/platform/log.h"

namespace korvane::testing {

class LogCapture {
 public:
  LogCapture() { platform::SetLogOutput(&w_); }
  ~LogCapture() { platform::SetLogOutput(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Messages() const {
    static const std::regex took("^Took [0-9.]+(h|m|s|ms|ns|\xC2\xB5s)+ to run korvane-html$");
    std::vector<std::string> out;
    const std::string& s = w_.str();
    size_t pos = 0;
    while (pos < s.size()) {
      size_t nl = s.find('\n', pos);
      if (nl == std::string::npos) nl = s.size();
      std::string m = nl - pos >= 20 ? s.substr(pos + 20, nl - pos - 20) : s.substr(pos, nl - pos);
      if (std::regex_match(m, took)) m = "Took D to run korvane-html";
      out.push_back(m);
      pos = nl + 1;
    }
    return out;
  }

 private:
  platform::StringWriter w_;
};

}  // namespace korvane::testing
