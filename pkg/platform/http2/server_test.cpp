/*
 * Tests the HTTP/2 server end to end: each test installs a handler on a TLS server in the test's
 * own process, sends requests through H2Client, and compares what the client received with what
 * the handler saw. Pump runs until a condition holds, PumpFor for a set time when the test wants
 * to see that something does not happen. Handlers run on other threads, so results they share with
 * a test go through atomics or a mutex, in state owned by a shared_ptr. The fixture compares
 * thread and descriptor counts before and after, which makes each test a leak check too.
 */
#include "pkg/platform/http2/server.h"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <latch>

#include <gtest/gtest.h>

#include "pkg/platform/http2/h2client_test.h"
#include "pkg/platform/http2/stream.h"
#include "pkg/platform/log.h"
#include "tests/support/log_capture.h"

namespace korvane::platform::http2 {
namespace {

using testing::H2Client;
using testing::TLSTestServer;

// Linux lists one entry per thread of the process here; names that begin with a dot ("." and "..")
// are not threads.
int CountThreads() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  while (auto* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// The listing includes the descriptor that opendir itself holds, hence the minus one at the end:
// with 5 descriptors open before the call, 6 entries are seen and 5 returned.
int CountFds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (auto* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n - 1;
}

// Waits until `pred` holds, for at most 10 s.
bool Eventually(const std::function<bool()>& pred) {
  // 1000 rounds of 10 ms make the 10 s; a condition that already holds costs no sleep.
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so that a condition met during it still counts.
  return pred();
}

// A one-shot gate a handler waits at until the test opens it.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
  // All waiters are woken, and the gate then stays open: later calls of Wait return at once.
  void Open() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(mu_);
    // The predicate covers both a gate opened before the wait and a spurious wake-up.
    cv_.wait(l, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Certificates and TLS configuration are made once for the whole suite; the server is new for each
// test, so no connection or handler carries over from one test to the next.
class H2ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new tls::testing::TestCerts();
    config_ = new std::shared_ptr<const tls::ServerConfig>(testing::TestConfig(*certs_));
  }
  // Reverse order of creation, as the configuration was made from the certificates.
  static void TearDownTestSuite() {
    delete config_;
    delete certs_;
  }
  // The counts are taken before the server exists, so that whatever it starts or opens must be
  // gone again in TearDown.
  void SetUp() override {
    threads_ = CountThreads();
    fds_ = CountFds();
    server_ = std::make_unique<TLSTestServer>(*config_);
  }
  void TearDown() override {
    // The server goes first. Clients are locals of the test body and are destroyed before TearDown
    // runs, so what is left can only be winding down; both checks therefore wait instead of
    // comparing once.
    server_.reset();
    // Every connection and handler thread ends once its client has gone.
    EXPECT_TRUE(Eventually([&] { return CountThreads() == threads_; })) << CountThreads() << " threads, " << threads_
                                                                        << " before";
    EXPECT_TRUE(Eventually([&] { return CountFds() == fds_; })) << "descriptor leak";
  }

  static tls::testing::TestCerts* certs_;
  static std::shared_ptr<const tls::ServerConfig>* config_;
  std::unique_ptr<TLSTestServer> server_;
  int threads_ = 0, fds_ = 0;
};
tls::testing::TestCerts* H2ServerTest::certs_ = nullptr;
std::shared_ptr<const tls::ServerConfig>* H2ServerTest::config_ = nullptr;

TEST_F(H2ServerTest, RequestAndReplyAsTheHandlerSeesThem) {
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    auto body = ReadAll(*r.Body);
    // The handler's whole view goes back in one field, so a single comparison on the client checks
    // all of it.
    w.Header().Set("X-Seen", fmt::format("{} {} {} {} {} {} {} {}", r.Method, r.Path, r.RawQuery, r.Proto, r.Host,
                                         r.ContentLength, r.TLS, r.Headers.Get("Cookie")));
    // Set only to show that BuildHead drops it.
    w.Header().Set("Connection", "keep-alive");
    (void)w.Write("<html>" + *body);
  });
  H2Client c(server_->Port());
  // The path arrives decoded ("/a b/c"), while the query stays raw, so "%41" must not turn into
  // "A". The two cookie fields must reach the handler as one.
  int32_t get = c.Request("GET", "/a%20b/c?x=1&y=%41", {{"cookie", "a=1"}, {"cookie", "b=2"}});
  int32_t post = c.Request("POST", "/p", {{"content-length", "3"}}, 3);
  int32_t bad = c.Request("GET", "/a%zz");
  ASSERT_TRUE(c.Pump([&] { return c.At(get).closed && c.At(post).closed && c.At(bad).closed; }));
  EXPECT_EQ(c.At(bad).status, 400) << "a malformed escape reaches no handler";
  EXPECT_EQ(c.At(bad).body, "400 Bad Request");
  auto& g = c.At(get);
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.Get("x-seen"), "GET /a b/c x=1&y=%41 HTTP/2.0 localhost 0 true a=1; b=2");
  EXPECT_EQ(g.Get("content-type"), "text/html; charset=utf-8");
  // The reply ended while still in the buffer, so its length was known when the header was built:
  // "<html>" is 6 bytes.
  EXPECT_EQ(g.Get("content-length"), "6");
  EXPECT_EQ(g.Get("connection"), "") << "no connection-specific fields in HTTP/2";
  EXPECT_FALSE(g.Get("date").empty());
  EXPECT_EQ(g.body, "<html>");
  auto& p = c.At(post);
  // The empty query leaves two blanks after "/p". The missing cookie leaves one at the end of the
  // value, which CleanValue trims.
  EXPECT_EQ(p.Get("x-seen"), "POST /p  HTTP/2.0 localhost 3 true") << "no blank at the end in HTTP/2";
  EXPECT_EQ(p.body, "<html>uuu");
  EXPECT_EQ(p.error_code, 0u);
}

TEST_F(H2ServerTest, ReplyForms) {
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    if (r.Path == "/stream") {
      // Past the reply buffer: no length, DATA frames as written.
      for (int i = 0; i < 1000; ++i) (void)w.Write(std::string(1000, static_cast<char>('a' + i % 26)));
    } else if (r.Path == "/flush") {
      (void)w.Write("abc");
      // Forces the header out after three bytes, before the total length is known; the reply must
      // then carry no Content-Length.
      w.Flush();
      (void)w.Write("def");
    } else if (r.Path == "/204") {
      w.WriteHeader(204);
      // A 204 has no body, and the handler learns so from the error.
      EXPECT_EQ(w.Write("x").err, http::ErrBodyNotAllowed);
    } else if (r.Path == "/declared") {
      w.Header().Set("Content-Length", "5");
      (void)w.Write("hello");
    } else if (r.Path == "/twice") {
      w.WriteHeader(202);
      // Comes too late: the first status stands, and the client must see 202.
      w.WriteHeader(500);
    } else if (r.Path == "/head") {
      (void)w.Write("some text");
    }
  });
  H2Client c(server_->Port());
  std::map<std::string, int32_t> ids;
  for (std::string p : {"/stream", "/flush", "/204", "/declared", "/twice"}) ids[p] = c.Request("GET", p);
  ids["HEAD /head"] = c.Request("HEAD", "/head");
  ASSERT_TRUE(c.Pump([&] {
    for (auto& [k, id] : ids) {
      if (!c.At(id).closed) return false;
    }
    return true;
  }));
  auto& s = c.At(ids["/stream"]);
  EXPECT_EQ(s.body.size(), 1000u * 1000);
  EXPECT_EQ(s.Get("content-length"), "");
  // Offset 999000 is where the last chunk starts, with i = 999; 999 % 26 is 11, and 'a' + 11 is
  // 'l'.
  EXPECT_EQ(s.body.substr(999000, 3), "lll");
  EXPECT_EQ(c.At(ids["/flush"]).body, "abcdef");
  EXPECT_EQ(c.At(ids["/flush"]).Get("content-length"), "");
  EXPECT_EQ(c.At(ids["/204"]).status, 204);
  EXPECT_EQ(c.At(ids["/204"]).Get("content-type"), "");
  EXPECT_EQ(c.At(ids["/declared"]).Get("content-length"), "5");
  EXPECT_EQ(c.At(ids["/declared"]).body, "hello");
  EXPECT_EQ(c.At(ids["/twice"]).status, 202);
  auto& h = c.At(ids["HEAD /head"]);
  // A HEAD reply describes the body it leaves out: "some text" would have been 9 bytes, and its
  // type is still sniffed from them.
  EXPECT_EQ(h.Get("content-length"), "9");
  EXPECT_EQ(h.Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(h.body, "");
}

TEST_F(H2ServerTest, WideWindowKeepsTheReplyFlowing) {
  // A wide client window and a client that reads in bursts: the socket fills again and again
  // while the session still has frames and the handler waits for send space. The loop must take
  // up sending by itself each time the socket drains.
  server_->Set([](http::ResponseWriter& w, http::Request&) {
    std::string chunk(32 * 1024, 'w');
    // 512 chunks of 32 KiB are 16 MiB, just the size of the client's windows, so flow control
    // never holds this reply back. What does is the full socket.
    for (int i = 0; i < 512; ++i) {
      if (w.Write(chunk).err) return;
    }
  });
  H2Client::Options o;
  o.initial_window = 16 << 20;
  o.conn_window = 16 << 20;
  // A small receive buffer makes the socket fill early and often.
  o.rcvbuf = 16 * 1024;
  H2Client c(server_->Port(), o);
  int32_t id = c.Request("GET", "/");
  c.At(id).keep_body = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Two milliseconds of reading, then three of silence: the pauses let the socket fill, the bursts
  // drain it. The deadline turns a stalled server into a failed comparison instead of a hang.
  while (!c.At(id).closed && !c.Dead() && std::chrono::steady_clock::now() < until) {
    c.PumpFor(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(c.At(id).body_bytes, size_t{16} << 20);
}

TEST_F(H2ServerTest, ManyUploadsShareTheConnectionWindow) {
  // Handlers that each read a little at a time: what they read reaches the connection window in
  // time, so none of the clients waits for ever.
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    // Small reads on many streams: each stream adds little by itself, so the sum that
    // RequestBody::Read keeps for the whole connection matters here.
    char buf[1000];
    size_t total = 0;
    for (;;) {
      IOResult rr = r.Body->Read(std::span<char>(buf, sizeof buf));
      // Counted before the error is looked at, so bytes that came along with an error would not be
      // lost.
      total += rr.n;
      if (rr.err) break;
    }
    (void)w.Write(std::to_string(total));
  });
  H2Client c(server_->Port());
  std::vector<int32_t> ids;
  // Each upload is about 300 KiB and fits its stream's 1 MiB window, but together they come to
  // about 7 MiB against the connection's 1 MiB. The added i gives each a length of its own, so
  // bytes credited to the wrong stream would show.
  for (int i = 0; i < 24; ++i) ids.push_back(c.Request("PUT", "/", {}, 300 * 1024 + i));
  ASSERT_TRUE(c.Pump(
      [&] {
        for (int32_t id : ids) {
          if (!c.At(id).closed) return false;
        }
        return true;
      },
      60000));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(c.At(ids[i]).body, std::to_string(300 * 1024 + i));
}

TEST_F(H2ServerTest, SlowHandlerHoldsTheUploadBack) {
  auto gate = std::make_shared<Gate>();
  // Captured by value, so the gate lives as long as a handler may wait at it.
  server_->Set([gate](http::ResponseWriter& w, http::Request& r) {
    gate->Wait();
    size_t got = 0;
    char buf[65536];
    for (;;) {
      IOResult rr = r.Body->Read(std::span<char>(buf, sizeof buf));
      got += rr.n;
      if (rr.err) break;
    }
    (void)w.Write(std::to_string(got));
  });
  H2Client c(server_->Port());
  // Eight times the stream's window: the upload cannot finish unless reading returns window to the
  // client.
  const size_t total = 8u << 20;
  int32_t id = c.Request("PUT", "/up", {}, total);
  c.PumpFor(500);
  // The client cannot be further ahead than the stream's window while nobody reads.
  EXPECT_LE(c.At(id).uploaded, static_cast<size_t>(kStreamWindow));
  // Without this the upper bound would also hold for an upload that never began.
  EXPECT_GT(c.At(id).uploaded, 0u);
  gate->Open();
  ASSERT_TRUE(c.Pump([&] { return c.At(id).closed; }, 60000));
  EXPECT_EQ(c.At(id).body, std::to_string(total));
}

TEST_F(H2ServerTest, SlowClientHoldsTheHandlerBack) {
  // Shared with the handler thread, which may outlive the test's frame by a moment.
  struct State {
    std::atomic<size_t> written{0};
    std::atomic<bool> ended{false};
    platform::Error last;  // written before `ended`
  };
  auto state = std::make_shared<State>();
  std::atomic<size_t>& written = state->written;
  std::atomic<bool>& ended = state->ended;
  server_->Set([state](http::ResponseWriter& w, http::Request&) {
    std::string chunk(32 * 1024, 'x');
    for (;;) {
      IOResult wr = w.Write(chunk);
      if (wr.err) {
        state->last = wr.err;
        break;
      }
      state->written += wr.n;
    }
    // Storing the atomic publishes `last`, a plain field: the test reads it only after it has
    // loaded true from `ended`.
    state->ended = true;
  });
  H2Client::Options o;
  // The client does not return window by itself, so the reply stops until the test calls Grant.
  o.auto_window = false;
  H2Client c(server_->Port(), o);
  int32_t id = c.Request("GET", "/big");
  c.At(id).keep_body = false;
  c.PumpFor(500);
  size_t ahead = written.load();
  // The client's 64 KiB window, the stream's send buffer and the connection's output.
  EXPECT_LE(ahead, 65535u + kStreamSendBuffer + 256 * 1024);
  // The handler must be held inside Write, not failed by it.
  EXPECT_FALSE(ended.load());
  c.Grant(id, 1 << 20);
  c.PumpFor(300);
  EXPECT_GT(written.load(), ahead) << "granting window lets the handler go on";
  // The handler may be waiting for send space at this point; the stream's error has to end that
  // wait.
  c.Reset(id);
  c.PumpFor(100);
  ASSERT_TRUE(Eventually([&] { return ended.load(); })) << "a reset ends the handler's writes";
  EXPECT_EQ(state->last, ErrStreamClosed);
}

TEST_F(H2ServerTest, ResetAndLostConnectionWakeTheHandler) {
  struct State {
    std::mutex mu;
    std::vector<std::string> errs;
  };
  auto state = std::make_shared<State>();
  server_->Set([state](http::ResponseWriter& w, http::Request& r) {
    char buf[100];
    IOResult rr;
    do {
      // The body is announced as 1 GiB and never completes, so only an error can end this loop.
      rr = r.Body->Read(std::span<char>(buf, sizeof buf));
    } while (!rr.err);
    (void)w.Write("late");
    // Recorded after the late write, so an entry also proves that writing to a dead stream returns
    // instead of waiting.
    std::lock_guard<std::mutex> l(state->mu);
    state->errs.push_back(rr.err.message());
  });
  {
    H2Client c(server_->Port());
    int32_t id = c.Request("POST", "/r", {}, 1 << 30);
    // Gives the first handler time to start reading before the reset; the pause after the reset
    // lets it record its error first, which the order checked at the end relies on.
    c.PumpFor(200);
    c.Reset(id);
    c.PumpFor(200);
    int32_t id2 = c.Request("POST", "/r", {}, 1 << 30);
    c.PumpFor(200);
    EXPECT_FALSE(c.At(id2).closed);
  }  // the connection drops with the second request's handler still reading
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> l(state->mu);
    return state->errs.size() == 2;
  }));
  std::lock_guard<std::mutex> l(state->mu);
  EXPECT_EQ(state->errs[0], "http2: stream closed");
  EXPECT_EQ(state->errs[1], "client disconnected");
}

TEST_F(H2ServerTest, UnreadBodyIsResetAfterTheReply) {
  server_->Set([](http::ResponseWriter& w, http::Request&) { (void)w.Write("no thanks"); });
  H2Client c(server_->Port());
  // 64 MiB is far beyond the 1 MiB windows, and the handler reads none of it, so the client still
  // has most of it to send when the reply ends.
  int32_t id = c.Request("POST", "/", {}, 64 << 20);
  ASSERT_TRUE(c.Pump([&] { return c.At(id).closed; }));
  EXPECT_EQ(c.At(id).body, "no thanks");
  // The reset says that the rest is not wanted, not that the request failed; the reply before it
  // must arrive whole.
  EXPECT_EQ(c.At(id).error_code, static_cast<uint32_t>(NGHTTP2_NO_ERROR));
  EXPECT_LT(c.At(id).uploaded, size_t{64} << 20);
  EXPECT_TRUE(c.At(id).reset);
  // The connection serves on: the window the dropped body took is back.
  int32_t id2 = c.Request("POST", "/", {}, 4 << 20);
  ASSERT_TRUE(c.Pump([&] { return c.At(id2).closed; }));
  EXPECT_EQ(c.At(id2).status, 200);
  // A short declared rest is taken and dropped instead: the stream ends without a reset.
  int32_t id3 = c.Request("POST", "/", {{"content-length", "200000"}}, 200000);
  ASSERT_TRUE(c.Pump([&] { return c.At(id3).closed; }));
  EXPECT_EQ(c.At(id3).body, "no thanks");
  EXPECT_EQ(c.At(id3).uploaded, 200000u);
  EXPECT_EQ(c.At(id3).error_code, static_cast<uint32_t>(NGHTTP2_NO_ERROR));
  EXPECT_FALSE(c.At(id3).reset);
}

TEST_F(H2ServerTest, PaddedUploadKeepsTheWindowOpen) {
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    auto all = ReadAll(*r.Body);
    (void)w.Write(std::to_string(all ? all->size() : 0));
  });
  H2Client::Options o;
  // Padding counts against the flow-control windows but never reaches a handler, so the window it
  // used has to come back by another way than reading. With 3 MiB to send through 1 MiB windows,
  // lost padding would add up and could stall the upload.
  o.pad = 200;
  H2Client c(server_->Port(), o);
  int32_t id = c.Request("PUT", "/", {}, 3 << 20);
  ASSERT_TRUE(c.Pump([&] { return c.At(id).closed; }));
  EXPECT_EQ(c.At(id).status, 200);
  EXPECT_EQ(c.At(id).body, std::to_string(3 << 20));
}

TEST_F(H2ServerTest, ExpectContinue) {
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    if (r.Path == "/read") (void)ReadAll(*r.Body);
    (void)w.Write("done");
  });
  H2Client c(server_->Port());
  // The two requests differ only in whether the handler reads. The first Read asks for the "100
  // Continue"; the handler of "/skip" answers without one, so its client must see no interim
  // reply.
  int32_t read = c.Request("PUT", "/read", {{"expect", "100-continue"}}, 10, true);
  int32_t skip = c.Request("PUT", "/skip", {{"expect", "100-continue"}}, 10, true);
  ASSERT_TRUE(c.Pump([&] { return c.At(read).closed && c.At(skip).closed; }));
  EXPECT_EQ(c.At(read).interim, std::vector<int>{100});
  EXPECT_EQ(c.At(skip).interim, std::vector<int>{});
  EXPECT_EQ(c.At(read).body, "done");
}

TEST_F(H2ServerTest, HeaderLimit) {
  // Ends the default server before the one with the smaller limit starts. The fixture's counts
  // were taken before either, so the check in TearDown still holds.
  server_ = nullptr;
  server_ = std::make_unique<TLSTestServer>(*config_, 16 * 1024);
  server_->Set([](http::ResponseWriter& w, http::Request& r) { (void)w.Write(std::to_string(r.Headers.Get("X-A").size())); });
  H2Client c(server_->Port());
  // Fields are counted with 32 bytes each, as SETTINGS_MAX_HEADER_LIST_SIZE counts them.
  int32_t fits = c.Request("GET", "/", {{"x-a", std::string(8000, 'a')}});
  // x-a counts 3 + 8000 + 32 = 8035 and x-b 3 + 8400 + 32 = 8435. Together that is 16470, over the
  // limit of 16384 even before the pseudo-fields are added.
  int32_t over = c.Request("GET", "/", {{"x-a", std::string(8000, 'a')}, {"x-b", std::string(8400, 'b')}});
  ASSERT_TRUE(c.Pump([&] { return c.At(fits).closed && c.At(over).closed; }));
  EXPECT_EQ(c.At(fits).body, "8000");
  EXPECT_EQ(c.At(over).status, 431);
  EXPECT_EQ(c.At(over).body, "431 Request Header Fields Too Large");
}

TEST_F(H2ServerTest, HandlersBeyondTheStreamLimitWait) {
  struct State {
    std::atomic<int> running{0}, most{0};
    Gate gate;
  };
  auto state = std::make_shared<State>();
  std::atomic<int>& running = state->running;
  std::atomic<int>& most = state->most;
  Gate& gate = state->gate;
  server_->Set([state](http::ResponseWriter& w, http::Request&) {
    int now = ++state->running;
    int m = state->most.load();
    // Raises the maximum without a lock. A failed exchange reloads m, and the loop ends once this
    // thread has stored its count or another has stored one at least as high.
    while (now > m && !state->most.compare_exchange_weak(m, now)) {
    }
    state->gate.Wait();
    // Counted down before the handler returns, so a waiting handler that takes its place cannot
    // push the count above the number really running.
    --state->running;
    (void)w.Write("x");
  });
  H2Client c(server_->Port());
  std::vector<int32_t> first;
  for (uint32_t i = 0; i < kMaxConcurrentStreams; ++i) first.push_back(c.Request("GET", "/"));
  ASSERT_TRUE(c.Pump([&] { return running.load() == static_cast<int>(kMaxConcurrentStreams); }));
  // Reset streams leave their handlers running: new streams wait for them.
  for (int32_t id : first) c.Reset(id);
  std::vector<int32_t> second;
  for (int i = 0; i < 20; ++i) second.push_back(c.Request("GET", "/"));
  c.PumpFor(300);
  // The 250 streams are reset but their handlers still wait at the gate, so the 20 new requests
  // must not have started one.
  EXPECT_EQ(most.load(), static_cast<int>(kMaxConcurrentStreams));
  gate.Open();
  ASSERT_TRUE(c.Pump([&] {
    for (int32_t id : second) {
      if (!c.At(id).closed) return false;
    }
    return true;
  }));
  for (int32_t id : second) EXPECT_EQ(c.At(id).body, "x");
  EXPECT_LE(most.load(), static_cast<int>(kMaxConcurrentStreams));
}

TEST_F(H2ServerTest, HandlerExceptionResetsItsStreamOnly) {
  korvane::testing::LogCapture log;
  server_->Set([](http::ResponseWriter& w, http::Request& r) {
    // Thrown before anything was written, so the client gets a reset and no partial reply.
    if (r.Path == "/throw") throw std::runtime_error("boom");
    (void)w.Write("fine");
  });
  H2Client c(server_->Port());
  int32_t bad = c.Request("GET", "/throw");
  int32_t good = c.Request("GET", "/ok");
  ASSERT_TRUE(c.Pump([&] { return c.At(bad).closed && c.At(good).closed; }));
  EXPECT_EQ(c.At(bad).error_code, static_cast<uint32_t>(NGHTTP2_INTERNAL_ERROR));
  EXPECT_EQ(c.At(good).body, "fine");
  // The client's port differs from run to run, so the text before it and the text after it are
  // looked for separately.
  EXPECT_NE(log.Text().find("http2: panic serving 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.Text().find(": boom\n"), std::string::npos);
}

TEST_F(H2ServerTest, ProtocolErrorsEndTheConnection) {
  server_->Set([](http::ResponseWriter& w, http::Request&) { (void)w.Write("x"); });
  {
    // Not the client preface.
    H2Client c(server_->Port());
    c.SendRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    c.PumpFor(300);
    EXPECT_TRUE(c.Dead());
  }
  {
    // A frame on stream 0 that must not be there: the server answers with GOAWAY.
    H2Client c(server_->Port());
    int32_t id = c.Request("GET", "/");
    // A complete exchange first, so the GOAWAY can only be the answer to the bad frame and not to
    // a failed start.
    ASSERT_TRUE(c.Pump([&] { return c.At(id).closed; }));
    // The length is passed because the literal contains NUL bytes: nine bytes of frame header and
    // one of payload.
    c.SendRaw(std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x00x", 10));  // DATA on stream 0
    c.PumpFor(300);
    EXPECT_TRUE(c.GotGoaway());
  }
}

}  // namespace
}  // namespace korvane::platform::http2
