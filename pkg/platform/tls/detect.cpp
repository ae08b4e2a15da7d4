#include "pkg/platform/tls/detect.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace korvane::platform::tls {

namespace {

constexpr std::array<std::string_view, 5> kMethods = {"GET ", "HEAD ", "POST ", "PUT ", "OPTIO"};
constexpr size_t kMaxLook = 5;

enum class Verdict { kPlain, kNotPlain, kMore };

Verdict Judge(std::string_view b) {
  if (!b.empty() && static_cast<unsigned char>(b[0]) == 0x16) return Verdict::kNotPlain;
  bool may = false;
  for (std::string_view m : kMethods) {
    if (b.size() >= m.size() && b.starts_with(m)) return Verdict::kPlain;
    if (m.starts_with(b)) may = true;
  }
  return may ? Verdict::kMore : Verdict::kNotPlain;
}

}  // namespace

ClientStart ReadClientStart(int fd) {
  ClientStart s;
  char buf[kMaxLook];
  while (s.bytes.size() < kMaxLook) {
    Verdict v = Judge(s.bytes);
    if (v == Verdict::kPlain) {
      s.plain_http = true;
      return s;
    }
    if (v == Verdict::kNotPlain && !s.bytes.empty()) return s;
    ssize_t n = ::recv(fd, buf, kMaxLook - s.bytes.size(), 0);
    if (n > 0) {
      s.bytes.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    s.err = n == 0 ? ErrEOF : ErrnoError("read", "", errno);
    return s;
  }
  s.plain_http = Judge(s.bytes) == Verdict::kPlain;
  return s;
}

}  // namespace korvane::platform::tls
