// The service's settings package: three values fixed when the program initialises.
//
// `StartTime` is the moment this module was initialised (not the service's start time, which
// the plain listener records); `InternalNetwork` is the RFC 1918 24-bit block 10.0.0.0/8;
// `AdminUsers` names the administrators by e-mail address. All three are complete once static
// initialisation of this module is over and are read-only afterwards, so any thread may read
// them without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace korvane::config {

// An IPv4 network: address and mask, both in host byte order.
struct IPNet {
  uint32_t IP = 0;
  uint32_t Mask = 0;

  bool Contains(uint32_t ip) const { return (ip & Mask) == IP; }
  // "10.0.0.0/8".
  std::string String() const;
};

extern const std::chrono::system_clock::time_point StartTime;
extern const IPNet InternalNetwork;
extern const std::set<std::string> AdminUsers;

// Parses an IPv4 network in CIDR form ("10.0.0.0/8"); the address is masked to the network.
// Stops the process with the log line "subnet does not parse: %q" and exit status 2 when the
// text does not parse.
IPNet mustParseNet(std::string_view subnet);

// The parse behind mustParseNet; false when the text is no IPv4 CIDR network.
bool parseNet(std::string_view subnet, IPNet* out);

}  // namespace korvane::config
