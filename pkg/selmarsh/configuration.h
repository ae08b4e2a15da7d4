// The configuration loader and the secure listener.
//
// TryReadConfigurationData runs once, on a thread of its own that main starts right after the
// plain listener's. It reads the PEM file (the setting SELMARSH_PEM, "/selmarsh.pem" when unset
// or empty) or, when that file cannot be read, fetches the cloud instance's user data from the
// metadata service (the setting AWS_EC2_METADATA_SERVICE_ENDPOINT, "http://169.254.169.254"
// when unset or empty) with a deadline of kUserDataDeadline. From the "CERTIFICATE" blocks and
// the first "PRIVATE KEY" block it builds the server certificate and starts the secure
// listener on ":" and SSL_PORT, with a handler chain of its own from setupRoutes, offering
// HTTP/2 and HTTP/1.1 by ALPN.
//
// Log lines, one per event: "using selmarsh server PEMs from local file", "failed to read
// configuration data from local file: %v", "failed to read configuration data from AWS user
// data: %v", "using selmarsh server PEMs from AWS user data", "Failed to parse key pair". Data
// without a certificate or a key log nothing more. The secure listener's failures to bind or to
// serve are silent, and nothing here ends the process.
//
// Threads: the loader's own thread, then the secure listener's; they share only what
// Initialize completed before any thread started.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::selmarsh {

inline constexpr std::string_view kDefaultPEMPath = "/selmarsh.pem";
inline constexpr std::string_view kDefaultMetadataEndpoint = "http://169.254.169.254";
// Connecting, sending, waiting for the reply and reading its body together.
inline constexpr std::chrono::seconds kUserDataDeadline{30};
// User data of a cloud instance are at most 16 KiB; a larger reply is no configuration.
inline constexpr size_t kMaxUserDataBytes = 1 << 20;

// The configuration loader; its outcome shows in the log only.
void TryReadConfigurationData();

// One GET of "/latest/user-data" at the metadata service: the body of a 2xx reply; the client's
// error, or "non-2xx HTTP status code" (the body is not read).
[[nodiscard]] platform::Result<std::string> getAWSUserData();

// Starts the secure listener when the data hold a certificate and a key that belong together.
void loadConfigurationData(std::string_view configurationData);

struct ConfigurationPEMs {
  std::string certs;  // every "CERTIFICATE" block, in order, as PEM text
  std::string key;    // every "PRIVATE KEY" block, in order, as PEM text (the first is used)
};
// Splits configuration data into chain and key; text outside well-formed blocks and blocks of
// other types are ignored.
ConfigurationPEMs parseUserData(std::string_view userData);

// The secure listener's port text: SSL_PORT when it begins with an integer (the text unchanged,
// whatever follows the integer), "443" when it is unset, empty or does not.
std::string securePort();

}  // namespace korvane::selmarsh
