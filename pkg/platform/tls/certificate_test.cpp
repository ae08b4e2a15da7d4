#include "pkg/platform/tls/certificate.h"

#include <gtest/gtest.h>

#include "pkg/platform/tls/config.h"
#include "pkg/platform/tls/testcerts_test.h"

namespace korvane::platform::tls {
namespace {

using testing::Relabel;
using testing::TestCerts;

TEST(CertificateTest, KeyForms) {
  TestCerts certs;
  auto rsa = certs.SelfSigned("rsa:2048");
  auto ec = certs.SelfSigned("ec");
  auto ed = certs.SelfSigned("ed25519");
  auto other = certs.SelfSigned("ec", "other");
  auto expired = certs.Expired();
  auto chain = certs.ChainOfTwo();
  std::string rsa_pkcs1 = certs.Traditional(rsa.key);
  std::string ec_sec1 = certs.Traditional(ec.key);
  ASSERT_NE(rsa_pkcs1.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
  ASSERT_NE(ec_sec1.find("-----BEGIN EC PRIVATE KEY-----"), std::string::npos);

  struct Case {
    std::string name, cert, key, err;
    size_t chain = 0;
  } cases[] = {
      {"RSA, PKCS #8", rsa.cert, rsa.key, ""},
      {"RSA, PKCS #1 in a PRIVATE KEY block", rsa.cert, Relabel(rsa_pkcs1, "PRIVATE KEY"), ""},
      {"RSA, PKCS #1 in its own block", rsa.cert, rsa_pkcs1, ""},
      {"EC, PKCS #8", ec.cert, ec.key, ""},
      {"EC, SEC 1 in a PRIVATE KEY block", ec.cert, Relabel(ec_sec1, "PRIVATE KEY"), ""},
      {"Ed25519", ed.cert, ed.key, ""},
      {"expired, after a text dump", expired.cert, expired.key, ""},
      {"chain of two", chain.leaf + chain.ca, chain.key, "", 1},
      {"key first, then the certificate", rsa.key + rsa.cert, rsa.key + rsa.cert, ""},
      {"key of another certificate", ec.cert, other.key, "tls: private key does not match public key"},
      {"no certificate", "text", rsa.key, "tls: failed to find any PEM data in certificate input"},
      {"no key", rsa.cert, rsa.cert, "tls: failed to find any PEM data in key input"},
      {"first block no certificate", Relabel(rsa.key, "CERTIFICATE"), rsa.key, "tls: failed to parse certificate"},
      {"chain block no certificate", rsa.cert + Relabel(ec.key, "CERTIFICATE"), rsa.key,
       "tls: failed to parse certificate"},
      {"key no key", rsa.cert, Relabel(rsa.cert, "PRIVATE KEY"), "tls: failed to parse private key"},
  };
  for (const auto& c : cases) {
    auto kp = X509KeyPair(c.cert, c.key);
    if (!c.err.empty()) {
      EXPECT_FALSE(kp) << c.name;
      if (!kp) {
        EXPECT_EQ(kp.error().message(), c.err) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(kp) << c.name << ": " << kp.error().message();
    EXPECT_EQ((*kp)->Chain().size(), c.chain) << c.name;
    auto cfg = ServerConfig::New(*kp, {"h2", "http/1.1"});
    EXPECT_TRUE(cfg) << c.name << ": " << cfg.error().message();
  }
}

}  // namespace
}  // namespace korvane::platform::tls
