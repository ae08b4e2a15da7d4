/*
 * Runs Get over real loopback sockets: a TestServer with a handler per test for replies, and bare
 * listeners for a refused connection and for silence. The tests pin exact error texts besides
 * status and body, so a change of wording in the client or the dialer shows up here. The 30-second
 * deadlines only bound a hang; the 200 ms one is itself under test.
 */
#include "pkg/platform/http/client.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/platform/http/server_test_util.h"

namespace korvane::platform::http {
namespace {

using std::chrono::steady_clock;
using testing::TestServer;

TEST(ClientTest, GetAgainstLocalServer) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) {
    if (r.Path == "/latest/user-data") {
      (void)w.Write("-----BEGIN CERTIFICATE-----\n");
      return;
    }
    if (r.Path == "/big") {
      // 100 writes of 1000 bytes make the 100000 expected below, more than one 16 KiB read of the
      // client can hold, so the body is assembled over several reads.
      for (int i = 0; i < 100; ++i) (void)w.Write(std::string(1000, 'b'));  // chunked
      return;
    }
    ReplyError(w, "404 page not found", 404);
  });
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/latest/user-data", 200, "-----BEGIN CERTIFICATE-----\n"},
      {"/big", 200, std::string(100000, 'b')},
      {"/missing?x=1", 404, "404 page not found\n"},
  };
  for (const auto& tc : cases) {
    auto r = Get(s.URL(tc.path), steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->StatusCode, tc.status) << tc.path;
    EXPECT_EQ(r->Body, tc.body) << tc.path;
  }
}

TEST(ClientTest, BodyLimitAndBodyLeftUnread) {
  TestServer s;
  // The handler's copy of the pointer keeps the flag alive while it polls.
  auto release = std::make_shared<std::atomic<bool>>(false);
  s.Set([release](ResponseWriter& w, Request& r) {
    if (r.Path == "/stall") {
      // The header goes out; the body never ends while the test runs.
      w.WriteHeader(404);
      (void)w.Write("partial");
      // Without the flush the header could stay in the server's buffer, and the client would wait
      // for it until the deadline.
      w.Flush();
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    (void)w.Write(std::string(100000, 'b'));
  });
  GetOptions only2xx;
  only2xx.ReadBody = [](int status) { return status / 100 == 2; };
  auto stalled = Get(s.URL("/stall"), steady_clock::now() + std::chrono::seconds(30), only2xx);
  // Set before the assertions: a failing ASSERT leaves the function at once, and the handler would
  // go on polling.
  release->store(true);
  ASSERT_TRUE(stalled) << stalled.error().message();
  EXPECT_EQ(stalled->StatusCode, 404);
  EXPECT_EQ(stalled->Body, "");

  GetOptions small;
  small.MaxBodyBytes = 1000;
  auto big = Get(s.URL("/big"), steady_clock::now() + std::chrono::seconds(30), small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "Get \"" + s.URL("/big") + "\": http: response body too large");
  // The limit is inclusive: a body of 100000 bytes passes a limit of 100000.
  small.MaxBodyBytes = 100000;
  auto fits = Get(s.URL("/big"), steady_clock::now() + std::chrono::seconds(30), small);
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(fits->Body.size(), 100000u);
}

TEST(ClientTest, Failures) {
  // A port with nothing listening: bind one, learn it, let it go.
  int closed_port;
  {
    auto l = net::Listener::Listen("127.0.0.1:0");
    ASSERT_TRUE(l);
    closed_port = (*l)->Port();
  }
  std::string refused = fmt::format("http://127.0.0.1:{}/latest/user-data", closed_port);
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {refused, fmt::format("Get \"{}\": dial tcp 127.0.0.1:{}: connect: connection refused", refused, closed_port)},
      {"https://127.0.0.1/", "Get \"https://127.0.0.1/\": unsupported protocol scheme \"https\""},
      {"127.0.0.1/x", "Get \"127.0.0.1/x\": unsupported protocol scheme \"\""},
  };
  // The two scheme cases fail in ParseURL, before any connection; the last has no "://", hence the
  // empty scheme in its text.
  for (const auto& tc : cases) {
    auto r = Get(tc.url, steady_clock::now() + std::chrono::seconds(30));
    ASSERT_FALSE(r) << tc.url;
    EXPECT_EQ(r.error().message(), tc.error);
  }
}

TEST(ClientTest, DeadlineEndsAServerThatNeverAnswers) {
  // The kernel completes the connection from the backlog; nobody ever accepts or answers.
  auto l = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l);
  std::string url = fmt::format("http://127.0.0.1:{}/latest/user-data", (*l)->Port());
  auto r = Get(url, steady_clock::now() + std::chrono::milliseconds(200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Get \"" + url + "\": context deadline exceeded");
}

}  // namespace
}  // namespace korvane::platform::http
