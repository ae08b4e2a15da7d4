/*
 * Runs Listen, Accept and Dial on real sockets of the local machine. The tests check the exact
 * error texts, that an IPv4 client reaches a listener with no host, and that a service name gives
 * the port of the services database.
 */
#include "pkg/platform/net/listener.h"

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>

#include <gtest/gtest.h>

#include "pkg/platform/net/dial.h"

namespace korvane::platform::net {
namespace {

TEST(ListenTest, Addresses) {
  auto chosen = Listener::Listen("127.0.0.1:");
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_GT((*chosen)->Port(), 0);
  // chosen stays open through the loop, so its port is taken and the first case must fail in bind.
  struct Case {
    std::string addr;
    std::string error;
  } cases[] = {
      {"127.0.0.1:" + std::to_string((*chosen)->Port()),
       "listen tcp 127.0.0.1:" + std::to_string((*chosen)->Port()) + ": bind: address already in use"},
      {"127.0.0.1:no-such-service", "listen tcp 127.0.0.1:no-such-service: lookup tcp/no-such-service: unknown port"},
      {"127.0.0.1:70000", "listen tcp 127.0.0.1:70000: address 70000: invalid port"},
      {"8080", "listen tcp 8080: missing port in address"},
  };
  for (const auto& tc : cases) {
    auto l = Listener::Listen(tc.addr);
    ASSERT_FALSE(l) << tc.addr;
    EXPECT_EQ(l.error().message(), tc.error);
  }
}

TEST(ListenTest, EmptyHostListensOnEveryInterface) {
  auto l = Listener::Listen(":");
  ASSERT_TRUE(l) << l.error().message();
  // Dial can finish before Accept is called on this same thread, because the kernel completes the
  // handshake and queues the connection.
  auto c = Dial("127.0.0.1", std::to_string((*l)->Port()), std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(c) << c.error().message();  // loopback reaches it
  auto conn = (*l)->Accept();
  ASSERT_TRUE(conn) << conn.error().message();
  // A dual-stack socket reports an IPv4 client as an IPv4-mapped IPv6 address, yet the text has to
  // be in plain IPv4 form.
  EXPECT_TRUE((*conn)->RemoteAddr().starts_with("127.0.0.1:")) << (*conn)->RemoteAddr();
}

TEST(ListenTest, ServiceNameIsResolved) {
  // Any service of the database will do; a port in use is no failure of the lookup.
  servent se{};
  servent* found = nullptr;
  char buf[4096];
  if (getservbyname_r("postgresql", "tcp", &se, buf, sizeof buf, &found) != 0 || !found) {
    GTEST_SKIP() << "no services database entry";
  }
  // servent keeps the port in network byte order.
  int want = ntohs(static_cast<uint16_t>(found->s_port));
  auto l = Listener::Listen("127.0.0.1:postgresql");
  if (!l) {
    EXPECT_NE(l.error().message().find("address already in use"), std::string::npos) << l.error().message();
    return;
  }
  EXPECT_EQ((*l)->Port(), want);
}

}  // namespace
}  // namespace korvane::platform::net
