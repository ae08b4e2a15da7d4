/*
 * Stands in as the log's output while it lives, gathering the written bytes under a mutex and
 * cutting a copy of them into messages on request.
 */
#include "tests/support/log_capture.h"

#include <regex>

#include "pkg/platform/log.h"

namespace korvane::testing {

LogCapture::LogCapture() { platform::SetLogOutput(this); }
LogCapture::~LogCapture() { platform::SetLogOutput(nullptr); }

platform::IOResult LogCapture::Write(std::string_view p) {
  std::lock_guard<std::mutex> lock(mu_);
  text_.append(p);
  return {p.size(), {}};
}

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

std::vector<std::string> LogCapture::Messages() const {
  static const std::regex took("^Took [0-9.]+(h|m|s|ms|ns|\xC2\xB5s)+ to run korvane-html$");
  constexpr size_t kStamp = sizeof "YYYY/MM/DD HH:MM:SS " - 1;
  const std::string s = Text();
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t nl = s.find('\n', pos);
    // A last line without a newline still counts.
    if (nl == std::string::npos) nl = s.size();
    // The stamp is 20 characters, so a 25-character line keeps its last 5; a line shorter than the
    // stamp is kept whole.
    std::string m = nl - pos >= kStamp ? s.substr(pos + kStamp, nl - pos - kStamp) : s.substr(pos, nl - pos);
    if (std::regex_match(m, took)) m = "Took D to run korvane-html";
    out.push_back(m);
    pos = nl + 1;
  }
  return out;
}

}  // namespace korvane::testing
