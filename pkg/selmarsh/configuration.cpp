#include "pkg/selmarsh/configuration.h"

#include <fcntl.h>

#include <cstdlib>

#include "pkg/platform/file.h"
#include "pkg/platform/http/client.h"
#include "pkg/platform/http/server.h"
#include "pkg/platform/http2/secure.h"
#include "pkg/platform/log.h"
#include "pkg/platform/strconv.h"
#include "pkg/platform/tls/certificate.h"
#include "pkg/platform/tls/config.h"
#include "pkg/platform/thread.h"
#include "pkg/platform/tls/pem.h"
#include "pkg/selmarsh/selmarsh.h"

namespace korvane::selmarsh {

namespace {

// The secure listener's thread only accepts; connections get threads of their own.
constexpr size_t kListenerStackSize = 256 * 1024;

std::string setting(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

platform::Result<std::string> readLocalFile() {
  auto f = platform::OpenFile(setting("SELMARSH_PEM", kDefaultPEMPath), O_RDONLY);
  if (!f) return f.error();
  return platform::ReadAll(**f);
}

}  // namespace

platform::Result<std::string> getAWSUserData() {
  std::string endpoint = setting("AWS_EC2_METADATA_SERVICE_ENDPOINT", kDefaultMetadataEndpoint);
  while (endpoint.ends_with('/')) endpoint.pop_back();
  http::GetOptions opts;
  opts.MaxBodyBytes = kMaxUserDataBytes;
  opts.ReadBody = [](int status) { return status >= 200 && status <= 299; };
  auto reply = http::Get(endpoint + "/latest/user-data", std::chrono::steady_clock::now() + kUserDataDeadline, opts);
  if (!reply) return reply.error();
  if (reply->StatusCode < 200 || reply->StatusCode > 299) return platform::NewError("non-2xx HTTP status code");
  return std::move(reply->Body);
}

ConfigurationPEMs parseUserData(std::string_view userData) {
  ConfigurationPEMs out;
  for (;;) {
    platform::pem::Decoded d = platform::pem::Decode(userData);
    if (!d.block) return out;
    if (d.block->Type == "CERTIFICATE") {
      out.certs += platform::pem::Encode(*d.block);
    } else if (d.block->Type == "PRIVATE KEY") {
      out.key += platform::pem::Encode(*d.block);
    }
    userData = d.rest;
  }
}

std::string securePort() {
  std::string port = setting("SSL_PORT", "443");
  // Only whether the text begins with an integer counts; the value itself is not used.
  if (!platform::ScanInt(port)) return "443";
  return port;
}

void loadConfigurationData(std::string_view configurationData) {
  ConfigurationPEMs pems = parseUserData(configurationData);
  if (pems.certs.empty() || pems.key.empty()) return;
  std::string addr = ":" + securePort();
  http::Handler chain = setupRoutes();
  auto cert = platform::tls::X509KeyPair(pems.certs, pems.key);
  auto config = cert ? platform::tls::ServerConfig::New(*cert, platform::http2::ServerProtocols())
                     : platform::Result<std::shared_ptr<const platform::tls::ServerConfig>>(cert.error());
  if (!config) {
    platform::Log("Failed to parse key pair");
    return;
  }
  auto serve = [addr = std::move(addr), chain = std::move(chain), config = *config] {
    http::Server srv{addr, chain};
    srv.ServeAccepted = platform::http2::TLSConnServer(config);
    // Binding or serving failed: the plain listener serves on, and nothing is reported.
    (void)srv.ListenAndServe();
  };
  // No thread for the secure listener is as silent as a failure to bind.
  (void)platform::StartDetachedThread(std::move(serve), kListenerStackSize);
}

void TryReadConfigurationData() {
  auto local = readLocalFile();
  if (local) {
    platform::Log("using selmarsh server PEMs from local file");
    loadConfigurationData(*local);
    return;
  }
  platform::Logf("failed to read configuration data from local file: {}", local.error().message());
  auto userData = getAWSUserData();
  if (!userData) {
    platform::Logf("failed to read configuration data from AWS user data: {}", userData.error().message());
    return;
  }
  platform::Log("using selmarsh server PEMs from AWS user data");
  loadConfigurationData(*userData);
}

}  // namespace korvane::selmarsh
