#include "pkg/platform/tls/config.h"

#include <openssl/err.h>

#include <cstring>

#include "pkg/platform/tls/openssl_error.h"

namespace korvane::platform::tls {

namespace {
constexpr size_t kReadBufferSize = 64 * 1024;
}  // namespace

ServerConfig::~ServerConfig() { SSL_CTX_free(ctx_); }

int ServerConfig::SelectALPN(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                             unsigned int inlen, void* arg) {
  const auto* self = static_cast<const ServerConfig*>(arg);
  for (const std::string& want : self->protocols_) {
    // The client's list: length-prefixed names.
    for (unsigned int i = 0; i < inlen;) {
      unsigned int n = in[i];
      if (i + 1 + n > inlen) break;
      if (n == want.size() && std::memcmp(in + i + 1, want.data(), n) == 0) {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(n);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + n;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
}

Result<std::shared_ptr<const ServerConfig>> ServerConfig::New(std::shared_ptr<const Certificate> cert,
                                                              std::vector<std::string> protocols) {
  ERR_clear_error();
  std::shared_ptr<ServerConfig> c(new ServerConfig());
  c->cert_ = std::move(cert);
  c->protocols_ = std::move(protocols);
  c->ctx_ = SSL_CTX_new(TLS_server_method());
  if (c->ctx_ == nullptr) return OpenSSLError("tls: cannot create context");
  if (SSL_CTX_use_certificate(c->ctx_, c->cert_->Leaf()) != 1) return OpenSSLError("tls: certificate");
  for (X509* x : c->cert_->Chain()) {
    if (SSL_CTX_add1_chain_cert(c->ctx_, x) != 1) return OpenSSLError("tls: chain certificate");
  }
  if (SSL_CTX_use_PrivateKey(c->ctx_, c->cert_->Key()) != 1) return OpenSSLError("tls: private key");
  if (SSL_CTX_check_private_key(c->ctx_) != 1) return OpenSSLError("tls: private key");
  // Writes may be cut into pieces and retried with a moved buffer by the non-blocking loops.
  SSL_CTX_set_mode(c->ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Records are read from the socket in larger pieces: fewer system calls for long bodies.
  SSL_CTX_set_read_ahead(c->ctx_, 1);
  SSL_CTX_set_default_read_buffer_len(c->ctx_, kReadBufferSize);
  if (!c->protocols_.empty()) SSL_CTX_set_alpn_select_cb(c->ctx_, &ServerConfig::SelectALPN, c.get());
  return std::shared_ptr<const ServerConfig>(std::move(c));
}

}  // namespace korvane::platform::tls
