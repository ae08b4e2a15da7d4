#include "pkg/config/config.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <fmt/format.h>

#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"

namespace korvane::config {

bool parseNet(std::string_view subnet, IPNet* out) {
  size_t slash = subnet.find('/');
  if (slash == std::string_view::npos || slash > 15) return false;
  std::string addr(subnet.substr(0, slash));
  std::string_view bits = subnet.substr(slash + 1);
  // One to two decimal digits, no sign, no leading zero except "0" itself.
  if (bits.empty() || bits.size() > 2 || (bits.size() == 2 && bits[0] == '0')) return false;
  int n = 0;
  for (char c : bits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 32) return false;
  in_addr a{};
  if (::inet_pton(AF_INET, addr.c_str(), &a) != 1) return false;
  uint32_t mask = n == 0 ? 0 : ~uint32_t{0} << (32 - n);
  out->Mask = mask;
  out->IP = ntohl(a.s_addr) & mask;
  return true;
}

IPNet mustParseNet(std::string_view subnet) {
  IPNet n;
  if (!parseNet(subnet, &n)) {
    platform::Logf("subnet does not parse: {}", platform::Quote(subnet));
    ::_exit(2);
  }
  return n;
}

std::string IPNet::String() const {
  int bits = 0;
  for (uint32_t m = Mask; m != 0; m <<= 1) bits++;
  return fmt::format("{}.{}.{}.{}/{}", IP >> 24, (IP >> 16) & 0xff, (IP >> 8) & 0xff, IP & 0xff, bits);
}

const std::chrono::system_clock::time_point StartTime = std::chrono::system_clock::now();
const IPNet InternalNetwork = mustParseNet("10.0.0.0/8");
const std::set<std::string> AdminUsers = {"admin@example.com"};

}  // namespace korvane::config
