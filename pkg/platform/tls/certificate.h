// A TLS server certificate: the server's own X.509 certificate, the chain certificates that are
// presented after it (in order), and its private key.
//
// X509KeyPair builds one from PEM text the way operators hand it over: every "CERTIFICATE"
// block of the certificate text in order (the first is the server's own), and the first block of
// the key text whose type is "PRIVATE KEY" or ends in " PRIVATE KEY". The key's DER content is
// read without a fixed type: PKCS #8 (RSA, ECDSA, Ed25519), PKCS #1 RSA or SEC 1 EC. The key must
// belong to the first certificate. Validity dates and host names are not looked at.
//
// A Certificate is immutable once built and may be shared by any number of threads.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>
#include <vector>

#include "pkg/platform/result.h"

namespace korvane::platform::tls {

class Certificate {
 public:
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  X509* Leaf() const { return leaf_; }
  const std::vector<X509*>& Chain() const { return chain_; }
  EVP_PKEY* Key() const { return key_; }

 private:
  friend Result<std::shared_ptr<const Certificate>> X509KeyPair(std::string_view, std::string_view);
  Certificate() = default;

  X509* leaf_ = nullptr;
  std::vector<X509*> chain_;
  EVP_PKEY* key_ = nullptr;
};

// Errors: "tls: failed to find any PEM data in certificate input" (or "... key input"),
// "tls: failed to parse certificate" (also for a chain certificate: OpenSSL cannot present bytes
// it cannot parse), "tls: failed to parse private key", "tls: private key does not match public
// key".
[[nodiscard]] Result<std::shared_ptr<const Certificate>> X509KeyPair(std::string_view cert_pem,
                                                                     std::string_view key_pem);

}  // namespace korvane::platform::tls
