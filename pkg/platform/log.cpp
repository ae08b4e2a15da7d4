/*
 * Builds each line in full before taking the lock, then writes it under the mutex that also guards
 * the redirected writer.
 */
#include "pkg/platform/log.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace korvane::platform {
namespace {
std::mutex g_mu;
Writer* g_out = nullptr;
}  // namespace

void SetLogOutput(Writer* w) {
  std::lock_guard lk(g_mu);
  g_out = w;
}

void Log(std::string_view message) {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char stamp[32];
  size_t n = ::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line;
  line.reserve(n + message.size() + 1);
  line.append(stamp, n);
  line.append(message);
  // The time stamp is already in the line, so back() is valid even for an empty message.
  if (line.back() != '\n') line.push_back('\n');

  std::lock_guard lk(g_mu);
  if (g_out) {
    (void)g_out->Write(line);
    return;
  }
  size_t done = 0;
  // A write may take part of the line; the lock keeps other threads' lines out until the rest
  // follows.
  while (done < line.size()) {
    ssize_t w = ::write(2, line.data() + done, line.size() - done);
    if (w < 0) break;
    done += static_cast<size_t>(w);
  }
}

}  // namespace korvane::platform
