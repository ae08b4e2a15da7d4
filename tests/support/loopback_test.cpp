#include "tests/support/loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "pkg/platform/net/listener.h"
#include "tests/support/leak_check.h"

namespace korvane::testing {
namespace {

using LoopbackTest = LeakCheckTest;

// A listener takes the connection; a port nobody listens on refuses it, and the failed socket is
// closed (the fixture checks that no descriptor is left).
TEST_F(LoopbackTest, ConnectsOrRefuses) {
  int port = FreePort();
  ASSERT_GT(port, 0);
  auto l = platform::net::Listener::Listen("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(l) << l.error().message();
  int s = ConnectLoopback(port, 4096);
  ASSERT_GE(s, 0);
  int rcvbuf = 0;
  socklen_t len = sizeof rcvbuf;
  ASSERT_EQ(::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len), 0);
  EXPECT_LT(rcvbuf, 64 * 1024);  // the small buffer asked for (the kernel doubles it), not the default
  ::close(s);
  l->reset();

  EXPECT_EQ(ConnectLoopback(port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace korvane::testing
