#include "pkg/platform/tls/conn.h"

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <thread>

#include <gtest/gtest.h>

#include "pkg/platform/tls/detect.h"
#include "pkg/platform/tls/testcerts_test.h"

namespace korvane::platform::tls {
namespace {

using testing::TestCerts;

class ConnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TestCerts();
    auto chain = certs_->ChainOfTwo();
    auto kp = X509KeyPair(chain.leaf + chain.ca, chain.key);
    ASSERT_TRUE(kp) << kp.error().message();
    auto cfg = ServerConfig::New(*kp, {"h2", "http/1.1"});
    ASSERT_TRUE(cfg) << cfg.error().message();
    config_ = new std::shared_ptr<const ServerConfig>(*cfg);
  }
  static void TearDownTestSuite() {
    delete config_;
    delete certs_;
  }

  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  void TearDown() override {
    if (fds_[1] >= 0) ::close(fds_[1]);
  }

  // The server end as a TLS connection (it owns the descriptor from here on).
  std::unique_ptr<Conn> Server(std::string prefix = {}) {
    auto c = Conn::Server(std::make_shared<net::TCPConn>(fds_[0]), *config_, std::move(prefix));
    fds_[0] = -1;
    EXPECT_TRUE(c) << c.error().message();
    return c ? std::move(*c) : nullptr;
  }

  static TestCerts* certs_;
  static std::shared_ptr<const ServerConfig>* config_;
  int fds_[2] = {-1, -1};
};
TestCerts* ConnTest::certs_ = nullptr;
std::shared_ptr<const ServerConfig>* ConnTest::config_ = nullptr;

// A blocking OpenSSL client on a descriptor, run on a thread of its own.
struct Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  std::string alpn;
  int peer_certs = 0;
  bool ok = false;

  Client(int fd, std::vector<std::string> protos) {
    std::string wire;
    for (const auto& p : protos) wire += static_cast<char>(p.size()) + p;
    if (!wire.empty()) {
      SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>(wire.data()),
                              static_cast<unsigned>(wire.size()));
    }
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
  }
  ~Client() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  void Connect() {
    ok = SSL_connect(ssl) == 1;
    if (!ok) return;
    const unsigned char* p;
    unsigned n;
    SSL_get0_alpn_selected(ssl, &p, &n);
    alpn.assign(reinterpret_cast<const char*>(p), n);
    peer_certs = sk_X509_num(SSL_get_peer_cert_chain(ssl));
  }
};

TEST_F(ConnTest, HandshakeALPNAndChain) {
  struct Case {
    std::vector<std::string> offer;
    std::string want;
  } cases[] = {
      {{"h2", "http/1.1"}, "h2"},
      {{"http/1.1", "h2"}, "h2"},
      {{"http/1.1"}, "http/1.1"},
      {{"spdy/3"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    if (fds_[0] < 0) {
      ::close(fds_[1]);
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    }
    Client cl(fds_[1], c.offer);
    std::thread t([&] { cl.Connect(); });
    auto s = Server();
    platform::Error e = s->Handshake();
    t.join();
    ASSERT_FALSE(e) << e.message();
    ASSERT_TRUE(cl.ok);
    EXPECT_EQ(s->NegotiatedProtocol(), c.want);
    EXPECT_EQ(cl.alpn, c.want);
    EXPECT_EQ(cl.peer_certs, 2) << "server certificate and its CA";
  }
}

TEST_F(ConnTest, ReadWriteBothWays) {
  Client cl(fds_[1], {"http/1.1"});
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i);
  std::string got_by_client;
  std::thread t([&] {
    cl.Connect();
    SSL_write(cl.ssl, "ping", 4);
    char buf[65536];
    while (got_by_client.size() < big.size()) {
      int n = SSL_read(cl.ssl, buf, sizeof buf);
      if (n <= 0) break;
      got_by_client.append(buf, static_cast<size_t>(n));
    }
    SSL_shutdown(cl.ssl);
  });
  auto s = Server();
  ASSERT_FALSE(s->Handshake());
  char buf[16];
  IOResult r = ReadFull(*s, std::span<char>(buf, 4));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(std::string(buf, 4), "ping");
  IOResult w = s->Write2(big.substr(0, 100), std::string_view(big).substr(100));
  EXPECT_FALSE(w.err);
  EXPECT_EQ(w.n, big.size());
  t.join();
  EXPECT_TRUE(got_by_client == big);
  r = s->Read(std::span<char>(buf, sizeof buf));
  EXPECT_EQ(r.err, ErrEOF) << "close_notify";
}

TEST_F(ConnTest, EndWithoutCloseNotifyIsEOF) {
  Client cl(fds_[1], {});
  std::thread t([&] {
    cl.Connect();
    SSL_write(cl.ssl, "x", 1);
  });
  auto s = Server();
  ASSERT_FALSE(s->Handshake());
  t.join();
  ::shutdown(fds_[1], SHUT_WR);
  char buf[4];
  IOResult r = s->Read(std::span<char>(buf, 4));
  EXPECT_EQ(r.n, 1u);
  r = s->Read(std::span<char>(buf, 4));
  EXPECT_EQ(r.err, ErrEOF);
}

TEST_F(ConnTest, FailedHandshakeReasons) {
  struct Case {
    std::string name, client_sends, want;
  } cases[] = {
      {"closed at once", "", "EOF"},
      {"not TLS", std::string("\x01\x02\x03\x04\x05garbage", 12), "wrong version number"},
  };
  for (const auto& c : cases) {
    if (fds_[0] < 0) {
      ::close(fds_[1]);
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    }
    ASSERT_EQ(::write(fds_[1], c.client_sends.data(), c.client_sends.size()),
              static_cast<ssize_t>(c.client_sends.size()));
    ::shutdown(fds_[1], SHUT_WR);
    auto s = Server();
    platform::Error e = s->Handshake();
    EXPECT_EQ(e.message(), c.want) << c.name;
  }
}

TEST_F(ConnTest, ClientStart) {
  struct Case {
    std::string sent;
    bool plain;
    size_t read;  // bytes taken from the socket
    bool eof;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true, 4, false},
      {"HEAD / HTTP/1.1\r\n", true, 5, false},
      {"POST /api HTTP/1.1\r\n", true, 5, false},
      {"PUT /x HTTP/1.1\r\n", true, 4, false},
      {"OPTIONS * HTTP/1.1\r\n", true, 5, false},
      {"\x16\x03\x01\x02\x00\x01", false, 1, false},
      {"DELETE / HTTP/1.1\r\n", false, 1, false},
      {"GETX / HTTP/1.1\r\n", false, 4, false},
      {"get / HTTP/1.1\r\n", false, 1, false},
      {"GE", false, 2, true},
      {"", false, 0, true},
  };
  for (const auto& c : cases) {
    int p[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p), 0);
    ASSERT_EQ(::write(p[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    ::shutdown(p[1], SHUT_WR);
    ClientStart s = ReadClientStart(p[0]);
    EXPECT_EQ(s.plain_http, c.plain) << c.sent;
    EXPECT_LE(s.bytes.size(), 5u) << c.sent;
    EXPECT_EQ(s.bytes, c.sent.substr(0, s.bytes.size())) << c.sent;
    if (c.read > 0 && !c.eof) {
      EXPECT_GE(s.bytes.size(), c.read) << c.sent;
    }
    EXPECT_EQ(s.err == ErrEOF, c.eof) << c.sent;
    ::close(p[0]);
    ::close(p[1]);
  }
}

TEST_F(ConnTest, PrefixGoesToTheSession) {
  Client cl(fds_[1], {"h2"});
  std::thread t([&] { cl.Connect(); });
  ClientStart start = ReadClientStart(fds_[0]);
  ASSERT_FALSE(start.plain_http);
  ASSERT_FALSE(start.bytes.empty());
  auto s = Server(start.bytes);
  EXPECT_FALSE(s->Handshake());
  t.join();
  EXPECT_EQ(s->NegotiatedProtocol(), "h2");
}

}  // namespace
}  // namespace korvane::platform::tls
