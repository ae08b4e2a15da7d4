// The rules of a reply (reply_rules_test.h) run against the HTTP/1.1 server (over a real loopback
// connection) and the ResponseRecorder; the HTTP/2 server runs them in its own tests.
#include "pkg/platform/http/reply.h"

#include <functional>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "pkg/platform/http/recorder.h"
#include "pkg/platform/http/reply_rules_test.h"
#include "pkg/platform/http/server_test_util.h"
#include "tests/support/log_capture.h"

namespace korvane::platform::http {
namespace {

using testing::Errors;
using testing::Outcome;
using testing::ReplyRules;
using testing::Rule;

// Runs the rule's handler in a server and builds the Outcome from the reply read off a raw
// connection, so header and framing are checked as a client sees them.
Outcome OverHTTP1(const Rule& rule) {
  // Declared before the server, so it is destroyed after it.
  korvane::testing::LogCapture log;
  testing::TestServer s;
  std::mutex mu;
  Errors errors;
  s.Set([&](ResponseWriter& w, Request&) {
    // The handler fills a local list, and mu is held only while the result is copied to the
    // variable shared with the test.
    Errors e;
    rule.handler(w, e);
    std::lock_guard<std::mutex> lock(mu);
    errors = e;
  });
  testing::RawConn c(s.Port());
  EXPECT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  testing::RawReply r = c.Read();
  EXPECT_TRUE(r.ok) << rule.name;
  Outcome o{r.status, r.Get("Content-Type"), {}, r.body, {}, log.Messages()};
  // Copies exactly the fields the row names, in its order; an absent one becomes "", as the table
  // writes it.
  for (const auto& [k, v] : rule.fields) o.fields.emplace_back(k, r.Get(k));
  std::lock_guard<std::mutex> lock(mu);
  o.errors = errors;
  return o;
}

// The handler runs right here, so its errors go straight into the Outcome without a lock.
Outcome InRecorder(const Rule& rule) {
  korvane::testing::LogCapture log;
  ResponseRecorder w;
  Outcome o;
  rule.handler(w, o.errors);
  o.status = w.Code;
  // Reads the sent fields: the live map would also show X-Late and X-After, which the rules expect
  // to be absent.
  o.type = w.SentHeader().Get("Content-Type");
  for (const auto& [k, v] : rule.fields) o.fields.emplace_back(k, w.SentHeader().Get(k));
  o.body = w.Body;
  o.log = log.Messages();
  return o;
}

// The names go by position in Values. Every index but 0 is called Recorder, so a third driver
// needs a name of its own here, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(Writers, ReplyRules, ::testing::Values(OverHTTP1, InRecorder),
                         [](const auto& info) { return info.index == 0 ? "HTTP1" : "Recorder"; });

TEST(ReplyCore, StatusesAndFields) {
  struct Case {
    int status;
    bool body;
    bool type, length;  // Content-Type and Content-Length go out
  } cases[] = {
      {100, false, true, false}, {199, false, true, false}, {200, true, true, true},
      {204, false, true, false}, {304, false, false, false}, {404, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BodyAllowedForStatus(c.status), c.body) << c.status;
    EXPECT_EQ(FieldSentWithStatus(c.status, "Content-Type"), c.type) << c.status;
    EXPECT_EQ(FieldSentWithStatus(c.status, "Content-Length"), c.length) << c.status;
    // Transfer-Encoding shares the length column, since both fields describe the framing of a
    // body.
    EXPECT_EQ(FieldSentWithStatus(c.status, "Transfer-Encoding"), c.length) << c.status;
    EXPECT_TRUE(FieldSentWithStatus(c.status, "Location")) << c.status;
  }
}

TEST(ReplyCore, HeadCountsButSendsNoBody) {
  ReplyCore head(/*head=*/true);
  // False means no error. No status was set, so this call also fixes 200.
  EXPECT_FALSE(head.AcceptBody(5));
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.Written(), 5);
  EXPECT_FALSE(head.SendsBody());
  // The sniff depends on the status and not on HEAD, so a HEAD reply can name the type its body
  // would have had.
  EXPECT_EQ(head.SniffedType("hello"), "text/plain; charset=utf-8");
  ReplyCore get;
  (void)get.WriteHeader(200);
  EXPECT_TRUE(get.SendsBody());
}

TEST(ReplyCore, SniffLooksAtTheFirst512Bytes) {
  ReplyCore c;
  (void)c.WriteHeader(200);
  // The tag needs the byte after "<html" to count; here it is byte 512, then byte 513.
  EXPECT_EQ(c.SniffedType(std::string(506, ' '), "<html>"), "text/html; charset=utf-8");
  EXPECT_EQ(c.SniffedType(std::string(507, ' '), "<html>"), "text/plain; charset=utf-8");
  // The same 513 bytes as above in one piece, which takes the path that cuts start instead of
  // joining two parts.
  EXPECT_EQ(c.SniffedType(std::string(507, ' ') + "<html>"), "text/plain; charset=utf-8");
  EXPECT_EQ(c.SniffedType("", ""), "");
}

}  // namespace
}  // namespace korvane::platform::http
