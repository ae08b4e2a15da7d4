#include "pkg/platform/tls/certificate.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <optional>

#include "pkg/platform/tls/pem.h"

namespace korvane::platform::tls {

namespace {

// The whole of `der` as one X.509 certificate; nullptr when it is not one (or has bytes after it).
X509* ParseCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x != nullptr && p != end) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

// A private key of a kind a TLS server certificate can have, from DER of any of the usual forms.
EVP_PKEY* ParsePrivateKey(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  if (k == nullptr) return nullptr;
  int id = EVP_PKEY_get_base_id(k);
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC && id != EVP_PKEY_ED25519) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return k;
}

bool IsKeyType(std::string_view type) { return type == "PRIVATE KEY" || type.ends_with(" PRIVATE KEY"); }

}  // namespace

Certificate::~Certificate() {
  X509_free(leaf_);
  for (X509* x : chain_) X509_free(x);
  EVP_PKEY_free(key_);
}

Result<std::shared_ptr<const Certificate>> X509KeyPair(std::string_view cert_pem, std::string_view key_pem) {
  std::vector<std::string> ders;
  for (std::string_view rest = cert_pem;;) {
    pem::Decoded d = pem::Decode(rest);
    if (!d.block) break;
    if (d.block->Type == "CERTIFICATE") ders.push_back(std::move(d.block->Bytes));
    rest = d.rest;
  }
  if (ders.empty()) return NewError("tls: failed to find any PEM data in certificate input");

  std::optional<pem::Block> key_block;
  for (std::string_view rest = key_pem;;) {
    pem::Decoded d = pem::Decode(rest);
    if (!d.block) break;
    if (IsKeyType(d.block->Type)) {
      key_block = std::move(d.block);
      break;
    }
    rest = d.rest;
  }
  if (!key_block) return NewError("tls: failed to find any PEM data in key input");

  std::shared_ptr<Certificate> c(new Certificate());
  c->leaf_ = ParseCertificate(ders[0]);
  for (size_t i = 1; c->leaf_ != nullptr && i < ders.size(); ++i) {
    X509* x = ParseCertificate(ders[i]);
    if (x == nullptr) {
      ERR_clear_error();
      return NewError("tls: failed to parse certificate");
    }
    c->chain_.push_back(x);
  }
  if (c->leaf_ == nullptr) {
    ERR_clear_error();
    return NewError("tls: failed to parse certificate");
  }
  c->key_ = ParsePrivateKey(key_block->Bytes);
  if (c->key_ == nullptr) {
    ERR_clear_error();
    return NewError("tls: failed to parse private key");
  }
  if (X509_check_private_key(c->leaf_, c->key_) != 1) {
    ERR_clear_error();
    return NewError("tls: private key does not match public key");
  }
  return std::shared_ptr<const Certificate>(std::move(c));
}

}  // namespace korvane::platform::tls
