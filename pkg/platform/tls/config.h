// The TLS settings of a server: one certificate (with its chain) and the application protocols
// offered by ALPN, in the server's order of preference. Protocol versions and cipher suites are
// OpenSSL's defaults.
//
// ALPN picks the first protocol of the server's list that the client offers; a client that offers
// none of them gets no ALPN answer (and is served as HTTP/1.1 by the HTTP servers).
//
// A ServerConfig is immutable once built and shared by every connection of a listener; OpenSSL
// allows an SSL_CTX to be used by many threads at once.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "pkg/platform/result.h"
#include "pkg/platform/tls/certificate.h"

namespace korvane::platform::tls {

class ServerConfig {
 public:
  ~ServerConfig();
  ServerConfig(const ServerConfig&) = delete;
  ServerConfig& operator=(const ServerConfig&) = delete;

  // Errors from OpenSSL, as "tls: ...: reason": a certificate the library refuses (for instance
  // a key below its security level), a chain certificate it cannot add, a key it cannot use.
  [[nodiscard]] static Result<std::shared_ptr<const ServerConfig>> New(std::shared_ptr<const Certificate> cert,
                                                                       std::vector<std::string> protocols);

  SSL_CTX* Context() const { return ctx_; }

 private:
  ServerConfig() = default;
  static int SelectALPN(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                        unsigned int inlen, void* arg);

  SSL_CTX* ctx_ = nullptr;
  std::shared_ptr<const Certificate> cert_;
  std::vector<std::string> protocols_;
};

}  // namespace korvane::platform::tls
