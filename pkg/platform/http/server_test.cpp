/*
 * Checks the HTTP/1.1 server from the client's side of a real socket: request parsing, reply
 * framing, keep-alive, body handling, limits and failures. Every test starts its own TestServer,
 * installs a handler with Set, sends hand-written request bytes over a RawConn and compares the
 * parsed reply; the last test uses curl as the client instead. The handler runs on a server thread
 * while the test body is the client, so what a handler learns travels back in its reply or through
 * a promise or an atomic. Many tests end by probing the connection, with AtEOF or a further
 * request, because whether it survives is part of the rule being tested.
 */
#include "pkg/platform/http/server.h"


#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/platform/http/server_test_util.h"
#include "tests/support/support.h"

namespace korvane::platform::http {
namespace {

using korvane::testing::LogCapture;
using testing::RawConn;
using testing::RawReply;
using testing::TestServer;

// Echoes what the server made of the request, and the body it read.
void Echo(ResponseWriter& w, Request& r) {
  // Reading to the end marks the body done, so nothing is left to drain after the handler. A
  // request without a body yields an empty string, not an error.
  auto body = ReadAll(*r.Body);
  // The length printed is the declared one: 0 without a body, -1 for a chunked one, whose size is
  // unknown when the handler starts.
  std::string out = fmt::format("{} {} [{}] host={} proto={} len={} body={}", r.Method, r.Path, r.RawQuery, r.Host,
                                r.Proto, r.ContentLength, body ? *body : "ERR " + body.error().message());
  (void)w.Write(out);
}

// Keep-alive rests on the parser stopping at the end of each message: whatever follows stays in
// the connection's read buffer and starts the next request.
TEST(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer s;
  s.Set(Echo);
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET /one?x=1 HTTP/1.1\r\nHost: a\r\n\r\n"));
  RawReply r1 = c.Read();
  ASSERT_TRUE(r1.ok);
  EXPECT_EQ(r1.body, "GET /one [x=1] host=a proto=HTTP/1.1 len=0 body=");
  // Two requests sent back to back (pipelined), one with a length and one chunked.
  ASSERT_TRUE(c.Send("POST /two HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
                     "POST /three HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  // The replies come in request order, since one thread serves the connection and takes up the
  // second request after finishing the first.
  RawReply r2 = c.Read();
  RawReply r3 = c.Read();
  ASSERT_TRUE(r2.ok && r3.ok);
  EXPECT_EQ(r2.body, "POST /two [] host=a proto=HTTP/1.1 len=5 body=hello");
  // The chunks "abc" and "de" reach the handler joined, without their size lines.
  EXPECT_EQ(r3.body, "POST /three [] host=a proto=HTTP/1.1 len=-1 body=abcde");
  // Staying open is the default in HTTP/1.1, so a reply that keeps the connection carries no
  // Connection field.
  for (const RawReply* r : {&r1, &r2, &r3}) EXPECT_FALSE(r->Has("Connection")) << r->status_line;
  // The client's "Connection: close" ends it after the reply.
  ASSERT_TRUE(c.Send("GET /four HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  RawReply r4 = c.Read();
  EXPECT_EQ(r4.Get("Connection"), "close");
  EXPECT_TRUE(c.AtEOF());
}

// The target is cut at the first '?' before any decoding, and just the path is decoded. So "%61pi"
// becomes "api" and "%2F" a slash, '+' stays a plus, and "a=%zz" passes untouched in the query
// while "/bad%zz" is refused. A target in absolute form supplies the host itself, and the Host
// field "h" is then not used. "nopath" has neither a leading slash nor "://".
TEST(ServerTest, RequestTargets) {
  TestServer s;
  s.Set(Echo);
  struct Case {
    const char* target;
    int status;
    const char* body;  // the echo, for status 200
  } cases[] = {
      {"/%61pi?format=csv", 200, "GET /api [format=csv] host=h"},
      {"/a%2Fb%20c+d", 200, "GET /a/b c+d [] host=h"},
      {"/x?", 200, "GET /x [] host=h"},
      {"/q?a=%zz&b", 200, "GET /q [a=%zz&b] host=h"},
      {"http://other.example/p?q=1", 200, "GET /p [q=1] host=other.example"},
      {"/bad%zz", 400, nullptr},
      {"/bad%4", 400, nullptr},
      {"nopath", 400, nullptr},
  };
  for (const auto& tc : cases) {
    // A new connection for each target, because a refused one ends its connection.
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send(fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", tc.target)));
    RawReply r = c.Read();
    ASSERT_TRUE(r.ok) << tc.target;
    EXPECT_EQ(r.status, tc.status) << tc.target;
    // Compares a prefix: the echo goes on with protocol, length and body, which are the same for
    // all these requests.
    if (tc.body) {
      EXPECT_TRUE(r.body.starts_with(tc.body)) << tc.target << ": " << r.body;
    }
  }
}

// The first case is the counterexample: line ends before a request line are skipped and the
// request is served. The others fail while the header is being parsed, so the handler never sees
// them and the body is the bare status text.
TEST(ServerTest, RefusedRequests) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) { (void)w.Write(r.Method + " " + r.Path); });
  struct Case {
    std::string request;
    std::string status_line;
    std::string body;
  } cases[] = {
      {"\r\n\r\nGET /after-blank-lines HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK", "GET /after-blank-lines"},
      {"NOT A REQUEST\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request"},
      {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: ten\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400 Bad Request",
       "400 Bad Request"},
  };
  for (const auto& tc : cases) {
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send(tc.request));
    // A refusal carries no Content-Length; its body ends where the server shuts its sending side.
    RawReply r = c.Read();
    ASSERT_TRUE(r.ok) << tc.request;
    EXPECT_EQ(r.status_line, tc.status_line) << tc.request;
    EXPECT_EQ(r.body, tc.body) << tc.request;
  }
}

// Framing depends on whether the handler finishes before the 4096-byte reply buffer overflows.
// Five bytes of "hello" wait there until the end, when the length is known; of the hundred
// 100-byte writes, the 41st brings the total to 4100, so the header must leave without a length
// and the body goes chunked. The zip case gives its size explicitly, as a plain literal would stop
// at the first zero byte.
TEST(ServerTest, ReplyFramingAndSniffing) {
  TestServer s;
  struct Case {
    const char* name;
    Handler handler;
    int status;
    const char* content_type;  // "" = absent
    bool chunked;
    std::string body;
  } cases[] = {
      {"small text gets a length", [](ResponseWriter& w, Request&) { (void)w.Write("hello"); }, 200,
       "text/plain; charset=utf-8", false, "hello"},
      {"html sniffed", [](ResponseWriter& w, Request&) { (void)w.Write("<!DOCTYPE html><p>x"); }, 200,
       "text/html; charset=utf-8", false, "<!DOCTYPE html><p>x"},
      {"pdf sniffed", [](ResponseWriter& w, Request&) { (void)w.Write("%PDF-1.4\n"); }, 200, "application/pdf",
       false, "%PDF-1.4\n"},
      {"zip sniffed", [](ResponseWriter& w, Request&) { (void)w.Write(std::string("PK\x03\x04\0\0", 6)); }, 200,
       "application/zip", false, std::string("PK\x03\x04\0\0", 6)},
      {"handler type kept",
       [](ResponseWriter& w, Request&) {
         // A type set by the handler wins over sniffing, though the body looks like HTML.
         w.Header().Set("Content-Type", "text/csv");
         (void)w.Write("<html>");
       },
       200, "text/csv", false, "<html>"},
      {"nothing written", [](ResponseWriter&, Request&) {}, 200, "", false, ""},
      {"one large write is chunked", [](ResponseWriter& w, Request&) { (void)w.Write(std::string(10000, 'a')); },
       200, "text/plain; charset=utf-8", true, std::string(10000, 'a')},
      {"many small writes are chunked",
       [](ResponseWriter& w, Request&) {
         for (int i = 0; i < 100; ++i) (void)w.Write(std::string(100, 'b'));
       },
       200, "text/plain; charset=utf-8", true, std::string(10000, 'b')},
      {"declared length is not chunked",
       [](ResponseWriter& w, Request&) {
         // With the length declared up front the header can leave before the body is complete and
         // still needs no chunking.
         w.Header().Set("Content-Length", "10000");
         (void)w.Write(std::string(10000, 'c'));
       },
       200, "text/plain; charset=utf-8", false, std::string(10000, 'c')},
      {"error reply",
       [](ResponseWriter& w, Request&) { ReplyError(w, "Bad Request: readUpload: EOF", 400); }, 400,
       "text/plain; charset=utf-8", false, "Bad Request: readUpload: EOF\n"},
      {"sniff sees the start across writes",
       [](ResponseWriter& w, Request&) {
         (void)w.Write("%PDF-");
         (void)w.Write(std::string(8000, 'x'));
       },
       200, "application/pdf", true, "%PDF-" + std::string(8000, 'x')},
  };
  for (auto& tc : cases) {
    s.Set(tc.handler);
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    RawReply r = c.Read();
    ASSERT_TRUE(r.ok) << tc.name;
    EXPECT_EQ(r.status, tc.status) << tc.name;
    EXPECT_EQ(r.Get("Content-Type"), tc.content_type) << tc.name;
    EXPECT_EQ(r.chunked, tc.chunked) << tc.name;
    if (!tc.chunked) {
      // Holds for the empty reply too, which must say "0"; without a length the client could not
      // tell where it ends.
      EXPECT_EQ(r.Get("Content-Length"), std::to_string(tc.body.size())) << tc.name;
    }
    EXPECT_EQ(r.body, tc.body) << tc.name;
    EXPECT_TRUE(r.Has("Date")) << tc.name;
  }
}

// Handler fields go through two filters. CR and LF in a value each become a space, so the value
// stays on one line, and a Transfer-Encoding from the handler is dropped because the server alone
// decides the framing. Had it gone out, a client would read the body "abc" as a hexadecimal chunk
// size.
TEST(ServerTest, HandlerFieldsCannotBreakTheFraming) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request&) {
    w.Header().Set("X-Note", "a\r\nX-Injected: 1");
    w.Header().Set("Transfer-Encoding", "chunked");
    (void)w.Write("abc");
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  // The second reply shows that the first ended exactly where its length said; one stray byte
  // would spoil its status line.
  for (int i = 0; i < 2; ++i) {
    RawReply r = c.Read();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Get("X-Note"), "a  X-Injected: 1");
    EXPECT_FALSE(r.Has("X-Injected"));
    EXPECT_EQ(r.Get("Content-Length"), "3");
    EXPECT_FALSE(r.Has("Transfer-Encoding"));
    EXPECT_EQ(r.body, "abc");
  }
}

// A reply whose body does not match its declared length must end the connection. With 10 bytes
// declared and 3 sent, the client would take the first 7 bytes of the next reply as the missing
// body. A 304 has no body at all, so refusing the write leaves the framing intact and the
// connection stays usable.
TEST(ServerTest, WritesTheReplyCannotTake) {
  TestServer s;
  struct Case {
    const char* name;
    Handler handler;
    std::string error;  // of the handler's write
    int status;
    bool has_length;
    bool closes;  // the connection ends after the reply
  } cases[] = {
      {"body for 304",
       [](ResponseWriter& w, Request&) {
         w.Header().Set("Content-Type", "text/plain");
         w.WriteHeader(304);
         (void)w.Write("x");
       },
       "http: request method or response status code does not allow body", 304, false, false},
      {"more than the declared length",
       [](ResponseWriter& w, Request&) {
         w.Header().Set("Content-Length", "3");
         (void)w.Write("abcde");
       },
       "http: wrote more than the declared Content-Length", 200, true, true},
      {"less than the declared length",
       [](ResponseWriter& w, Request&) {
         w.Header().Set("Content-Length", "10");
         (void)w.Write("abc");
       },
       "", 200, true, true},
  };
  for (auto& tc : cases) {
    std::promise<std::string> err;
    std::atomic<int> calls{0};
    s.Set([&](ResponseWriter& w, Request& r) {
      // Record the error of the handler's last write by wrapping the writer.
      struct Spy : ResponseWriter {
        // Forwards the three calls the cases make; the outcome of Write is kept on the way back.
        ResponseWriter& in;
        std::string last;
        explicit Spy(ResponseWriter& w) : in(w) {}
        http::Header& Header() override { return in.Header(); }
        void WriteHeader(int c) override { in.WriteHeader(c); }
        IOResult Write(std::string_view p) override {
          IOResult res = in.Write(p);
          // Overwritten by every write, so a handler that never fails leaves "". The short reply
          // is such a case: each write succeeds, and the shortfall shows only once the handler has
          // returned.
          last = res.err ? res.err.message() : "";
          return res;
        }
      } spy(w);
      tc.handler(spy, r);
      // The 304 case sends a second request, which runs this handler again; a second set_value on
      // the same promise would throw.
      if (calls++ == 0) err.set_value(spy.last);
    });
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    // Reads the header alone, since a body shorter than its declared length can never be read in
    // full.
    RawReply r = c.ReadHead();
    ASSERT_TRUE(r.ok) << tc.name;
    EXPECT_EQ(err.get_future().get(), tc.error) << tc.name;
    EXPECT_EQ(r.status, tc.status) << tc.name;
    EXPECT_EQ(r.Has("Content-Length"), tc.has_length) << tc.name;
    // The 304 handler did set a Content-Type; it must not reach the client.
    EXPECT_FALSE(r.Has("Content-Type") && tc.status == 304) << tc.name;
    EXPECT_FALSE(r.Has("Transfer-Encoding")) << tc.name;
    if (tc.closes) {
      c.ReadN(1000);  // whatever body came
      EXPECT_TRUE(c.AtEOF()) << tc.name;
    } else {
      ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
      EXPECT_TRUE(c.ReadHead().ok) << tc.name;
    }
  }
}

// The reply to HEAD has the fields GET would get, including the length of "twelve bytes", 12, but
// no body.
TEST(ServerTest, HeadGetsLengthWithoutBody) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request&) { (void)w.Write("twelve bytes"); });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  // The reader has to be told that this answers a HEAD, or it would take 12 bytes of the next
  // reply as the body.
  RawReply head = c.Read(/*head=*/true);
  RawReply get = c.Read();
  ASSERT_TRUE(head.ok && get.ok);
  EXPECT_EQ(head.Get("Content-Length"), "12");
  EXPECT_EQ(get.body, "twelve bytes");  // nothing of the HEAD body came before it
}

// HTTP/1.0 turns the defaults round: the connection closes unless the client asks to keep it, and
// a missing Host field is accepted. Chunked coding does not exist there either.
TEST(ServerTest, Http10ClosesUnlessKeptAlive) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) {
    // Flushing before any write sends the header while the length is still unknown.
    if (r.Path == "/stream") w.Flush();
    (void)w.Write("ok");
  });
  {
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("GET / HTTP/1.0\r\n\r\n"));
    RawReply r = c.Read();
    EXPECT_EQ(r.body, "ok");
    EXPECT_TRUE(c.AtEOF());
  }
  {
    RawConn c(s.Port());
    // The first reply has a known length, so the connection can be kept and the second request is
    // served on it. The second is flushed early, which overrides the client's wish to keep the
    // connection.
    ASSERT_TRUE(c.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    RawReply r1 = c.Read();
    EXPECT_EQ(r1.Get("Connection"), "keep-alive");
    EXPECT_EQ(r1.body, "ok");
    // Without a known length the end of the body is the end of the connection.
    RawReply r2 = c.Read();
    EXPECT_FALSE(r2.Has("Content-Length"));
    EXPECT_FALSE(r2.chunked);
    EXPECT_EQ(r2.body, "ok");
  }
}

TEST(ServerTest, SecondStatusIsIgnoredAndLogged) {
  // Declared before the server, so it is destroyed after it.
  LogCapture log;
  TestServer s;
  s.Set([](ResponseWriter& w, Request&) {
    w.WriteHeader(201);
    // The header is fixed at WriteHeader, even though none of it need have been sent by then.
    w.Header().Set("X-Late", "1");  // after the status: not sent
    w.WriteHeader(500);
    (void)w.Write("body");
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  RawReply r = c.Read();
  EXPECT_EQ(r.status_line, "HTTP/1.1 201 Created");
  EXPECT_FALSE(r.Has("X-Late"));
  EXPECT_EQ(r.body, "body");
  // Needs no waiting: the line is logged inside the handler, before the reply is complete.
  EXPECT_NE(log.Text().find(" http: superfluous response.WriteHeader call\n"), std::string::npos) << log.Text();
}

// The handler stops halfway until the client has read the first part, so the test can pass only if
// Flush really puts those bytes on the wire.
TEST(ServerTest, FlushPushesBytesBeforeTheHandlerEnds) {
  TestServer s;
  std::promise<void> client_saw_first;
  s.Set([&](ResponseWriter& w, Request&) {
    (void)w.Write("first");
    w.Flush();
    client_saw_first.get_future().wait();
    (void)w.Write("second");
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  RawReply head = c.ReadHead();
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.Get("Transfer-Encoding"), "chunked");
  // Each chunk is a size in hexadecimal, the data and a line end; the size 0 and an empty line
  // close the body.
  EXPECT_EQ(c.ReadLine(), "5");
  EXPECT_EQ(c.ReadLine(), "first");
  client_saw_first.set_value();
  EXPECT_EQ(c.ReadLine(), "6");
  EXPECT_EQ(c.ReadLine(), "second");
  EXPECT_EQ(c.ReadLine(), "0");
  EXPECT_EQ(c.ReadLine(), "");
}

// The limit covers request line, fields and the closing blank line together, and is inclusive:
// 1052672 bytes pass, one more gets 431. The passing case also carries a single value of over 1
// MiB, far beyond the 64 KiB that Beast's own field container takes.
TEST(ServerTest, HeaderLimit) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) { (void)w.Write(std::to_string(r.Headers.Get("X-Big").size())); });
  const std::string start = "GET / HTTP/1.1\r\nHost: h\r\nX-Big: ";
  const std::string end = "\r\n\r\n";
  struct Case {
    size_t total;  // bytes of request line and header block
    int status;
  } cases[] = {
      {kDefaultMaxHeaderBytes, 200},
      {kDefaultMaxHeaderBytes + 1, 431},
      {3 * kDefaultMaxHeaderBytes, 431},
  };
  for (const auto& tc : cases) {
    RawConn c(s.Port());
    // Pads the request to exactly `total` bytes. The fixed parts take 32 and 4, so the first case
    // has a value of 1052636 bytes.
    std::string value(tc.total - start.size() - end.size(), 'v');
    // The server may answer before the whole header is sent; a failed send is fine then.
    (void)c.Send(start + value + end);
    RawReply r = c.Read();
    ASSERT_TRUE(r.ok) << tc.total;
    EXPECT_EQ(r.status, tc.status) << tc.total;
    if (tc.status == 200) {
      EXPECT_EQ(r.body, std::to_string(value.size()));
    }
    if (tc.status == 431) {
      EXPECT_EQ(r.body, "431 Request Header Fields Too Large");
      EXPECT_EQ(r.Get("Connection"), "close");
    }
  }
}

// The interim reply is sent by the first body read, not when the request arrives, so a handler can
// refuse an upload before the client has sent it.
TEST(ServerTest, ExpectContinueIsAnsweredOnTheFirstRead) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) {
    if (r.Path == "/read") {
      auto body = ReadAll(*r.Body);
      (void)w.Write(body ? "read " + *body : "error");
      return;
    }
    ReplyError(w, "refused", 400);
  });
  {
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("POST /read HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    // The client has sent no body yet, so this line can come only from the handler's read.
    EXPECT_EQ(c.ReadLine(), "HTTP/1.1 100 Continue");
    EXPECT_EQ(c.ReadLine(), "");
    ASSERT_TRUE(c.Send("data"));
    RawReply r = c.Read();
    EXPECT_EQ(r.body, "read data");
    // The body was read to its end, so the connection stays open in spite of the Expect field.
    EXPECT_FALSE(r.Has("Connection"));
  }
  {
    // The handler answers without reading: no 100 Continue, and the connection ends, since the
    // client may or may not send the body now.
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("POST /refuse HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    RawReply r = c.Read();
    // Had "100 Continue" been sent, it would be the first status read here.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.Get("Connection"), "close");
    EXPECT_EQ(r.body, "refused\n");
    EXPECT_TRUE(c.AtEOF());
  }
}

TEST(ServerTest, UnreadBodyIsDrainedOrTheConnectionCloses) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) { (void)w.Write(r.Path); });
  {
    RawConn c(s.Port());
    // 102400 bytes, below the 262144 that the server reads and drops after the handler.
    std::string body(100 * 1024, 'z');
    ASSERT_TRUE(c.Send("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                       body + "GET /b HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "/a");
    EXPECT_EQ(c.Read().body, "/b");  // the unread body did not turn into a request
  }
  {
    RawConn c(s.Port());
    // The declared 10000000 bytes exceed the drain limit, so the connection closes. By that length
    // the text of the second GET is the start of the body and must never be answered.
    ASSERT_TRUE(c.Send("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 10000000\r\n\r\nGET /b HTTP/1.1\r\n\r\n"));
    RawReply r = c.Read();
    EXPECT_EQ(r.body, "/a");
    EXPECT_EQ(r.Get("Connection"), "close");
    EXPECT_TRUE(c.AtEOF());
  }
}

// The client shuts its sending side after 3 of 10 bytes. A plain end of input at that point must
// reach the handler as an error, or it would take the cut body for a whole one.
TEST(ServerTest, TruncatedBodyReadsUnexpectedEOF) {
  TestServer s;
  std::promise<std::string> got;
  s.Set([&](ResponseWriter&, Request& r) {
    auto body = ReadAll(*r.Body);
    got.set_value(body ? "no error" : body.error().message());
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc"));
  ::shutdown(c.fd(), SHUT_WR);
  EXPECT_EQ(got.get_future().get(), "unexpected EOF");
}

// The handler throws before writing anything, so the client sees the connection end without a
// reply.
TEST(ServerTest, HandlerExceptionClosesOnlyItsConnection) {
  LogCapture log;
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) {
    if (r.Path == "/boom") throw std::runtime_error("handler fault");
    (void)w.Write("fine");
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET /boom HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_TRUE(c.AtEOF());
  // The log line is written before the connection is closed, so it is there once AtEOF returns. It
  // is matched in two parts because the client's port between them varies.
  EXPECT_NE(log.Text().find("http: panic serving 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.Text().find(": handler fault\n"), std::string::npos);
  // A second connection shows that the exception ended neither the process nor the accept loop.
  RawConn d(s.Port());
  ASSERT_TRUE(d.Send("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(d.Read().body, "fine");
}

// With the client not reading, the handler's writes must block once the socket buffers are full.
// If the server stored the reply instead, all 64 MiB would be accepted at once.
TEST(ServerTest, SlowReaderHoldsTheHandlerBack) {
  TestServer s;
  constexpr size_t kTotal = 64u << 20;
  std::atomic<size_t> accepted{0};
  std::promise<Error> done;
  s.Set([&](ResponseWriter& w, Request&) {
    std::string piece(64 * 1024, 'p');
    Error err;
    for (size_t sent = 0; sent < kTotal && !err; sent += piece.size()) {
      IOResult r = w.Write(piece);
      err = r.err;
      accepted += r.n;
    }
    done.set_value(err);
  });
  // A small receive buffer makes the writes stall early.
  RawConn c(s.Port(), /*rcvbuf=*/64 * 1024);
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  // Wait until the handler stops making progress, then check that it is stuck far short of the
  // end: the reply is not piling up in the server.
  size_t last = 0;
  for (int stable = 0; stable < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t now = accepted.load();
    // Stuck means five equal samples in a row, 100 ms in all. Zero does not count, since the
    // handler may not have started yet.
    stable = now == last && now > 0 ? stable + 1 : 0;
    last = now;
  }
  // The bound is 16 MiB, or 256 pieces, which leaves generous room for what the kernel buffers on
  // both sides.
  EXPECT_LT(last, kTotal / 4);
  RawReply r = c.Read();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body.size(), kTotal);
  // Being held back is not a failure: once the client reads, the blocked write goes on and the
  // handler ends without an error.
  EXPECT_FALSE(done.get_future().get());
}

TEST(ServerTest, ClientDisconnectIsAWriteError) {
  TestServer s;
  std::promise<Error> result;
  s.Set([&](ResponseWriter& w, Request&) {
    std::string piece(64 * 1024, 'd');
    // The count is just a bound, about 6 GiB in all; the loop is meant to end at the first failed
    // write.
    for (int i = 0; i < 100000; ++i) {
      IOResult r = w.Write(piece);
      if (r.err) {
        result.set_value(r.err);
        return;
      }
    }
    // An empty error reports that no write failed, and the assertion below turns that into a test
    // failure.
    result.set_value({});
  });
  {
    RawConn c(s.Port());
    ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.ReadHead().ok);
  }
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Error err = f.get();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("write tcp 127.0.0.1:")) << err.message();
  // Which of the two it is depends on timing: a reset may be reported to the write itself, or have
  // been noted before it.
  EXPECT_TRUE(err.message().ends_with(": broken pipe") || err.message().ends_with(": connection reset by peer"))
      << err.message();
}

// After Hijack the handler owns the connection: the server writes no reply and does not close it.
TEST(ServerTest, HijackHandsOverTheConnection) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request&) {
    auto c = w.Hijack();
    ASSERT_TRUE(c);
    char buf[5];
    // "extra" may have been read together with the header or still be in the socket; the hijacked
    // connection gives the buffered bytes first and then reads on. ReadFull is needed because one
    // Read may return fewer than 5.
    ASSERT_FALSE(ReadFull(**c, std::span<char>(buf, 5)).err);  // bytes the server had read ahead
    (void)(*c)->Write("raw:" + std::string(buf, 5));
    (void)(*c)->Close();
    EXPECT_EQ(w.Write("late").err, ErrHijacked);
  });
  RawConn c(s.Port());
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\nextra"));
  // Asks for more than the 9 bytes expected, so a status line or anything after the handler's
  // close would show up.
  EXPECT_EQ(c.ReadN(100), "raw:extra");
}

// Runs curl with fixed arguments; returns its exit status and standard output and error.
std::pair<int, std::string> RunCurl(const std::vector<std::string>& args) {
  korvane::testing::Program p;
  p.Args = {"curl"};
  p.Args.insert(p.Args.end(), args.begin(), args.end());
  // The -v trace goes to standard error; merging the streams lets one string hold both trace and
  // reply.
  p.StderrToStdout = true;
  korvane::testing::Outcome o = korvane::testing::RunProgram(p);
  return {o.ExitStatus, o.Out};
}

// Runs the "100 Continue" exchange against a real client: curl adds the Expect field by itself to
// a POST of this size.
TEST(ServerTest, CurlLargeUploadWaitsForContinue) {
  TestServer s;
  s.Set([](ResponseWriter& w, Request& r) {
    char buf[32 * 1024];
    uint64_t sum = 0, n = 0;
    for (;;) {
      IOResult res = r.Body->Read(std::span<char>(buf, sizeof buf));
      // Counts the bytes before looking at the error, since a read can return both. The sum
      // depends on order: the bytes 1, 2 give 33 and 2, 1 give 63, so swapped pieces are noticed.
      // Overflow wraps the same way on both sides.
      for (size_t i = 0; i < res.n; ++i) sum = sum * 31 + static_cast<unsigned char>(buf[i]);
      n += res.n;
      if (res.err) break;
    }
    (void)w.Write(fmt::format("expect={} n={} sum={}\n", r.Headers.Get("Expect"), n, sum));
  });
  korvane::testing::ScratchDir dir;
  std::string data;
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffer sizes, so
  // a lost or repeated block changes the sum.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) data.push_back(static_cast<char>(i * 7 % 251));
  uint64_t sum = 0;
  for (char ch : data) sum = sum * 31 + static_cast<unsigned char>(ch);
  const std::string path = dir.File("upload.bin", data);
  // --data-binary sends the file unchanged, where plain --data would strip line ends, and
  // --noproxy keeps proxy settings of the environment out of the test.
  auto [status, out] = RunCurl({"-sS", "-v", "--max-time", "120", "--noproxy", "*", "--data-binary", "@" + path, s.URL("/up")});
  ASSERT_EQ(status, 0) << out;
  // In curl's trace "<" marks a header line received from the server.
  EXPECT_NE(out.find("< HTTP/1.1 100 Continue"), std::string::npos) << out;
  EXPECT_NE(out.find(fmt::format("expect=100-continue n={} sum={}", data.size(), sum)), std::string::npos) << out;
}

}  // namespace
}  // namespace korvane::platform::http
