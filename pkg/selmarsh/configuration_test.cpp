// The configuration loader in process: the settings, the PEM split, the user-data fetch from a
// fake metadata service on loopback, and the loader's log lines for each way it can go.
#include "pkg/selmarsh/configuration.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/platform/http/server_test_util.h"
#include "pkg/platform/net/dial.h"
#include "pkg/platform/tls/pem.h"
#include "pkg/platform/tls/testcerts_test.h"
#include "pkg/selmarsh/selmarsh.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"

namespace korvane::selmarsh {
namespace {

using platform::tls::testing::Relabel;
using platform::tls::testing::TestCerts;

// Polls `cond` for up to 10 s.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Sets environment variables for one test and puts the old values back.
class Env {
 public:
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
  void Set(const std::string& k, const std::optional<std::string>& v) {
    if (!saved_.count(k)) {
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The metadata service: "/latest/user-data" answers as the test says; requests are counted.
class FakeMetadata {
 public:
  FakeMetadata() {
    server_.Set([this](http::ResponseWriter& w, http::Request& r) {
      ++requests_;
      if (r.Path != "/latest/user-data") {
        http::ReplyError(w, "404 page not found", 404);
        return;
      }
      reply_(w);
    });
  }
  void Reply(std::function<void(http::ResponseWriter&)> f) { reply_ = std::move(f); }
  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }
  int Requests() const { return requests_.load(); }

 private:
  std::function<void(http::ResponseWriter&)> reply_ = [](http::ResponseWriter& w) { w.WriteHeader(204); };
  std::atomic<int> requests_{0};
  platform::http::testing::TestServer server_;
};

TEST(ConfigurationTest, ParseUserData) {
  const std::string c1 = "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n";
  const std::string c2 = "-----BEGIN CERTIFICATE-----\nZGVm\n-----END CERTIFICATE-----\n";
  const std::string k1 = "-----BEGIN PRIVATE KEY-----\nMTIz\n-----END PRIVATE KEY-----\n";
  const std::string k2 = "-----BEGIN PRIVATE KEY-----\nNDU2\n-----END PRIVATE KEY-----\n";
  const std::string rsa = "-----BEGIN RSA PRIVATE KEY-----\nNzg5\n-----END RSA PRIVATE KEY-----\n";
  struct Case {
    std::string name, data, certs, key;
  } cases[] = {
      {"chain and key in order", c1 + c2 + k1, c1 + c2, k1},
      {"key first", k1 + c1, c1, k1},
      {"text around and between, CRLF", "#!/bin/sh\r\necho hi\r\n" + c1 + "junk\n" + k1 + "trailer", c1, k1},
      {"every key block, in order", k1 + c1 + k2, c1, k1 + k2},
      {"an algorithm's key block is no key", c1 + rsa, c1, ""},
      {"other types and lower case dropped",
       "-----BEGIN certificate-----\nYWJj\n-----END certificate-----\n-----BEGIN X509 CRL-----\nYWJj\n"
       "-----END X509 CRL-----\n" + k1,
       "", k1},
      {"a broken block is skipped", "-----BEGIN CERTIFICATE-----\n*\n-----END CERTIFICATE-----\n" + c2, c2, ""},
      {"nothing", "", "", ""},
  };
  for (const auto& c : cases) {
    ConfigurationPEMs p = parseUserData(c.data);
    EXPECT_EQ(p.certs, c.certs) << c.name;
    EXPECT_EQ(p.key, c.key) << c.name;
  }
}

TEST(ConfigurationTest, SecurePort) {
  Env env;
  struct Case {
    std::optional<std::string> value;
    std::string port;
  } cases[] = {
      {std::nullopt, "443"}, {"", "443"},         {"8443", "8443"},   {"https", "443"},   {"8443abc", "8443abc"},
      {"0", "0"},            {"99999", "99999"},  {"-1", "-1"},       {" 8443", " 8443"}, {"0x1bb", "0x1bb"},
      {"0b1", "0b1"},        {"1_000", "1_000"},  {"_1", "443"},      {"0x", "443"},      {"99999999999999999999", "443"},
  };
  for (const auto& c : cases) {
    env.Set("SSL_PORT", c.value);
    EXPECT_EQ(securePort(), c.port) << (c.value ? *c.value : "unset");
  }
}

TEST(ConfigurationTest, GetAWSUserData) {
  Env env;
  FakeMetadata md;
  env.Set("AWS_EC2_METADATA_SERVICE_ENDPOINT", md.Endpoint() + "/");
  md.Reply([](http::ResponseWriter& w) { (void)w.Write("user data\n"); });
  auto ok = getAWSUserData();
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "user data\n");

  md.Reply([](http::ResponseWriter& w) { http::ReplyError(w, "not here", 404); });
  auto missing = getAWSUserData();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "non-2xx HTTP status code");

  md.Reply([](http::ResponseWriter& w) {
    for (int i = 0; i < 2000; ++i) (void)w.Write(std::string(1024, 'x'));
  });
  auto huge = getAWSUserData();
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "Get \"" + md.Endpoint() + "/latest/user-data\": http: response body too large");
}

class LoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Initialize(); }
  void SetUp() override {
    env_.Set("SELMARSH_PEM", dir_.Path("selmarsh.pem"));
    env_.Set("AWS_EC2_METADATA_SERVICE_ENDPOINT", md_.Endpoint());
    env_.Set("SSL_PORT", std::to_string(korvane::testing::FreePort()));
  }
  // Whether something accepts TLS on SSL_PORT now.
  bool SecureListening() {
    auto conn = platform::net::Dial("127.0.0.1", std::getenv("SSL_PORT"),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(2));
    return static_cast<bool>(conn);
  }
  std::vector<std::string> Load() {
    korvane::testing::LogCapture log;
    TryReadConfigurationData();
    return log.Messages();
  }

  Env env_;
  korvane::testing::ScratchDir dir_;
  FakeMetadata md_;
  static TestCerts certs_;
};
TestCerts LoaderTest::certs_;

TEST_F(LoaderTest, LocalFileWins) {
  auto kp = certs_.SelfSigned("ec");
  korvane::testing::WriteFile(dir_.Path("selmarsh.pem"), kp.cert + kp.key);
  EXPECT_EQ(Load(), std::vector<std::string>{"using selmarsh server PEMs from local file"});
  EXPECT_EQ(md_.Requests(), 0);
  EXPECT_TRUE(Eventually([&] { return SecureListening(); }));
}

TEST_F(LoaderTest, LogLines) {
  auto kp = certs_.SelfSigned("ec");
  auto other = certs_.SelfSigned("ec", "other");
  const std::string file = dir_.Path("selmarsh.pem");
  const std::string url = md_.Endpoint() + "/latest/user-data";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> log;
    bool listens;
  } cases[] = {
      {"empty file: no fetch, no listener", [&] { korvane::testing::WriteFile(file, ""); },
       {"using selmarsh server PEMs from local file"}, false},
      {"file with an RSA key block only", [&] { korvane::testing::WriteFile(file, kp.cert + certs_.Traditional(kp.key)); },
       {"using selmarsh server PEMs from local file"}, false},
      {"file with a key of another certificate", [&] { korvane::testing::WriteFile(file, kp.cert + other.key); },
       {"using selmarsh server PEMs from local file", "Failed to parse key pair"}, false},
      {"no file, user data 404",
       [&] { md_.Reply([](http::ResponseWriter& w) { http::ReplyError(w, "404 page not found", 404); }); },
       {"failed to read configuration data from local file: open " + file + ": no such file or directory",
        "failed to read configuration data from AWS user data: non-2xx HTTP status code"},
       false},
      {"a directory, user data cut short",
       [&] {
         std::filesystem::create_directory(file);
         md_.Reply([](http::ResponseWriter& w) {
           w.Header().Set("Content-Length", "100");
           (void)w.Write("short");
         });
       },
       {"failed to read configuration data from local file: read " + file + ": is a directory",
        "failed to read configuration data from AWS user data: Get \"" + url + "\": unexpected EOF"},
       false},
      {"no file, no certificate in the user data", [&] { md_.Reply([](http::ResponseWriter& w) { (void)w.Write("#!/bin/sh\n"); }); },
       {"failed to read configuration data from local file: open " + file + ": no such file or directory",
        "using selmarsh server PEMs from AWS user data"},
       false},
      {"no file, PEMs in the user data",
       [&] {
         md_.Reply([&](http::ResponseWriter& w) { (void)w.Write("#cloud-config\n" + kp.key + "\n" + kp.cert); });
       },
       {"failed to read configuration data from local file: open " + file + ": no such file or directory",
        "using selmarsh server PEMs from AWS user data"},
       true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(file);
    env_.Set("SSL_PORT", std::to_string(korvane::testing::FreePort()));
    c.arrange();
    EXPECT_EQ(Load(), c.log) << c.name;
    if (c.listens) {
      EXPECT_TRUE(Eventually([&] { return SecureListening(); })) << c.name;
    } else {
      EXPECT_FALSE(SecureListening()) << c.name;
    }
  }
}

TEST_F(LoaderTest, NoMetadataService) {
  env_.Set("AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://127.0.0.1:" + std::to_string(korvane::testing::FreePort()));
  auto log = Load();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("failed to read configuration data from AWS user data: Get \"http://127.0.0.1:"));
  EXPECT_TRUE(log[1].ends_with("/latest/user-data\": dial tcp 127.0.0.1:" +
                               std::string(std::getenv("AWS_EC2_METADATA_SERVICE_ENDPOINT")).substr(17) +
                               ": connect: connection refused"))
      << log[1];
}

}  // namespace
}  // namespace korvane::selmarsh
