/*
 * Puts the gzip layer around small handlers and checks what reaches a recorder standing in for the
 * client. Most tests hand a request to the wrapped handler, then compare the recorded headers and
 * body, decoding the body with Gunzip where compressed bytes are expected. The flush test steers
 * time through a clock of its own, and the last test watches the error that Write gives back to
 * the handler.
 */
#include "pkg/middleware/gzip/gzip.h"


#include <random>

#include <gtest/gtest.h>

#include "pkg/platform/gzip/reader.h"
#include "pkg/platform/http/recorder.h"

namespace korvane::middleware::gzip {
namespace {

using http::ResponseRecorder;

// The whole gzip stream decoded; "<bad gzip>" when it does not decode to its end.
std::string Gunzip(const std::string& z) {
  // The marker differs from each body the tests expect, so a stream whose compressor was not
  // closed fails the comparison instead of passing on its readable start.
  auto r = platform::gzip::NewReader(z);
  if (!r) return "<bad gzip>";
  auto out = platform::ReadAll(**r);
  return out ? *out : "<bad gzip>";
}

http::Request Req(std::initializer_list<std::pair<const char*, const char*>> headers) {
  http::Request r;
  r.Method = "GET";
  r.Path = "/";
  for (auto& [k, v] : headers) r.Headers.Add(k, v);
  return r;
}

// Header names match in any case but the value does not: "accept-encoding" compresses, "GZIP" does
// not. For "Upgrade" and "X-No-Gzip" presence alone decides, so an empty value or "0" turns
// compression off too.
TEST(GzipMiddleware, Decision) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> headers;
    bool compressed;
  } cases[] = {
      {{{"Accept-Encoding", "gzip"}}, true},
      {{{"Accept-Encoding", "gzip;q=0"}}, true},
      {{{"Accept-Encoding", "deflate, x-gzip"}}, true},
      {{{"accept-encoding", "br, gzip"}}, true},
      {{{"Accept-Encoding", "GZIP"}}, false},
      {{{"Accept-Encoding", "deflate"}}, false},
      {{}, false},
      // Only the first field counts.
      {{{"Accept-Encoding", "br"}, {"Accept-Encoding", "gzip"}}, false},
      {{{"Accept-Encoding", "gzip"}, {"Upgrade", "websocket"}}, false},
      {{{"Accept-Encoding", "gzip"}, {"Upgrade", ""}}, false},
      {{{"Accept-Encoding", "gzip"}, {"X-No-Gzip", ""}}, false},
      {{{"Accept-Encoding", "gzip"}, {"x-no-gzip", "0"}}, false},
  };
  for (const auto& c : cases) {
    http::Request r;
    // Add rather than Set, so that the case with two "Accept-Encoding" fields really carries both.
    for (auto& [k, v] : c.headers) r.Headers.Add(k, v);
    // Three outcomes stay apart: "unset" means the handler never ran, "none" that it ran without
    // seeing the header.
    std::string seenEncoding = "unset";
    auto h = Middleware([&](http::ResponseWriter& w, http::Request& req) {
      seenEncoding = req.Headers.Has("Accept-Encoding") ? req.Headers.Get("Accept-Encoding") : "none";
      (void)w.Write("hello, world");
    });
    ResponseRecorder rec;
    h(rec, r);
    std::string what = c.headers.empty() ? "" : std::string(c.headers[0].second);
    if (c.compressed) {
      EXPECT_EQ(rec.SentHeader().Get("Content-Encoding"), "gzip") << what;
      EXPECT_EQ(rec.SentHeader().Get("Vary"), "Accept-Encoding") << what;
      EXPECT_EQ(Gunzip(rec.Body), "hello, world") << what;
      EXPECT_EQ(seenEncoding, "none") << what;
    } else {
      EXPECT_FALSE(rec.SentHeader().Has("Content-Encoding")) << what;
      EXPECT_FALSE(rec.SentHeader().Has("Vary")) << what;
      EXPECT_EQ(rec.Body, "hello, world") << what;
    }
  }
}

// The first two cases leave the type to be detected from the plain bytes; detection on the
// compressed bytes would give neither answer. In the third the handler's own type wins although
// the body looks like HTML.
TEST(GzipMiddleware, StreamHeaderTypeAndLength) {
  struct Case {
    std::string preset;  // Content-Type the handler sets, "" for none
    std::string body;
    std::string wantType;
  } cases[] = {
      {"", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(600, 'x'), "application/zip"},
      {"", "<html><body>x</body></html>", "text/html; charset=utf-8"},
      {"text/plain; charset=utf-8", "<html>", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto h = Middleware([&](http::ResponseWriter& w, http::Request&) {
      if (!c.preset.empty()) w.Header().Set("Content-Type", c.preset);
      // This counts plain bytes, so it would be wrong for the compressed reply and must be gone
      // from the header that is sent.
      w.Header().Set("Content-Length", std::to_string(c.body.size()));
      (void)w.Write(c.body);
    });
    ResponseRecorder rec;
    auto r = Req({{"Accept-Encoding", "gzip"}});
    h(rec, r);
    EXPECT_EQ(rec.Code, 200);
    EXPECT_EQ(rec.SentHeader().Get("Content-Type"), c.wantType);
    EXPECT_FALSE(rec.SentHeader().Has("Content-Length"));
    ASSERT_GE(rec.Body.size(), 10u);
    // The explicit length 10 is needed because the literal holds zero bytes; without it the string
    // would end after three.
    EXPECT_EQ(rec.Body.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
    EXPECT_EQ(Gunzip(rec.Body), c.body);
  }
}

TEST(GzipMiddleware, NoBodyNoGzipBytes) {
  for (int code : {200, 304, 404}) {
    auto h = Middleware([&](http::ResponseWriter& w, http::Request&) {
      // For 200 the status is left to the empty Write, which sends the header without adding to
      // the byte count, so Finish drops the compressor.
      if (code != 200) w.WriteHeader(code);
      (void)w.Write("");
    });
    ResponseRecorder rec;
    auto r = Req({{"Accept-Encoding", "gzip"}});
    h(rec, r);
    EXPECT_EQ(rec.Code, code);
    EXPECT_EQ(rec.Body, "") << code;
    EXPECT_EQ(rec.SentHeader().Get("Vary"), "Accept-Encoding");
    EXPECT_EQ(rec.SentHeader().Get("Content-Encoding"), "gzip");
  }
  // A handler that writes nothing at all.
  auto h = Middleware([](http::ResponseWriter&, http::Request&) {});
  ResponseRecorder rec;
  auto r = Req({{"Accept-Encoding", "gzip"}});
  h(rec, r);
  EXPECT_EQ(rec.Body, "");
  // Nothing was sent here, so the check reads the live header, which Middleware fills before it
  // calls the handler.
  EXPECT_EQ(rec.Header().Get("Content-Encoding"), "gzip");
}

// A recorder that notes at which write the flushes came.
class CountingRecorder : public ResponseRecorder {
 public:
  int flushes = 0;
  void Flush() override {
    flushes++;
    ResponseRecorder::Flush();
  }
};

TEST(GzipMiddleware, FlushesAtMostOnceASecondInsideWrite) {
  using namespace std::chrono;
  // The layer reads this once when the reply writer is built, so its start is time zero and each
  // `at` below equals the elapsed time.
  steady_clock::time_point now{};
  Clock clock = [&] { return now; };
  CountingRecorder rec;
  std::vector<int> flushesAfter;
  auto h = Middleware(
      [&](http::ResponseWriter& w, http::Request&) {
        auto write = [&](milliseconds at) {
          now = steady_clock::time_point{} + at;
          (void)w.Write(std::string(100, 'a'));
          // Counted after Write returns, because the flush happens inside Write, once the bytes
          // are compressed.
          flushesAfter.push_back(rec.flushes);
        };
        write(0ms);
        write(400ms);    // under a second: no flush
        write(1000ms);   // the first tick: one flush
        write(1500ms);   // no new tick
        write(4200ms);   // ticks at 2, 3 and 4 s collapse into one
        write(4300ms);
        write(5000ms);
      },
      clock);
  auto r = Req({{"Accept-Encoding", "gzip"}});
  h(rec, r);
  // At 4200 ms the elapsed time gives tick 4 against 1 taken, hence one flush; at 4300 ms it is
  // still 4, and at 5000 ms tick 5 brings the third.
  EXPECT_EQ(flushesAfter, (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(Gunzip(rec.Body), std::string(700, 'a'));
}

// A reply writer whose every write fails, as towards a client that has gone away.
class BrokenWriter : public ResponseRecorder {
 public:
  platform::IOResult Write(std::string_view) override { return {0, platform::NewError("broken pipe")}; }
};

TEST(GzipMiddleware, FailedClientWriteReachesHandler) {
  BrokenWriter rec;
  platform::Error last;
  auto h = Middleware([&](http::ResponseWriter& w, http::Request&) {
    // Incompressible bytes, so that the compressor hands output on soon.
    std::mt19937 gen(7);
    std::string big(256 * 1024, 'z');
    // The compressor may buffer, so the error can surface some writes after the first; the loop
    // stops as soon as it does.
    for (int i = 0; i < 10 && !last; i++) {
      for (auto& c : big) c = static_cast<char>(gen());
      last = w.Write(big).err;
    }
  });
  auto r = Req({{"Accept-Encoding", "gzip"}});
  h(rec, r);
  EXPECT_EQ(last.message(), "broken pipe");
}

}  // namespace
}  // namespace korvane::middleware::gzip
