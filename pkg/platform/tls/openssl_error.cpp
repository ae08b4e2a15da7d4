#include "pkg/platform/tls/openssl_error.h"

#include <openssl/err.h>

#include <string>

namespace korvane::platform::tls {

std::string OpenSSLReason(std::string_view fallback) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return std::string(fallback);
  if (const char* r = ERR_reason_error_string(e)) return r;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

Error OpenSSLError(std::string_view context) {
  return Errorf("{}: {}", context, OpenSSLReason("unknown error"));
}

}  // namespace korvane::platform::tls
