// The connection loop over a scripted stream: requests arriving in pieces of any size, and a
// stream that fails at its n-th operation, for every n.
#include <gtest/gtest.h>

#include "pkg/platform/http/server.h"

namespace korvane::platform::http {
namespace {

// Delivers `input` in pieces of `piece` bytes; the n-th operation (reads and writes counted
// together, from 0) fails, and so does every later one. fail_at < 0: nothing fails.
class FakeConn : public net::Conn {
 public:
  FakeConn(std::string input, size_t piece, int fail_at) : in_(std::move(input)), piece_(piece), fail_at_(fail_at) {}
  IOResult Read(std::span<char> p) override {
    if (Fails()) return {0, NewError("read: injected failure")};
    if (pos_ == in_.size()) return {0, ErrEOF};
    size_t n = std::min({p.size(), piece_, in_.size() - pos_});
    std::memcpy(p.data(), in_.data() + pos_, n);
    pos_ += n;
    return {n, {}};
  }
  IOResult Write(std::string_view p) override {
    if (Fails()) return {0, NewError("write: injected failure")};
    out_.append(p);
    return {p.size(), {}};
  }
  IOResult Write2(std::string_view a, std::string_view b) override {
    if (Fails()) return {0, NewError("write: injected failure")};
    out_.append(a);
    out_.append(b);
    return {a.size() + b.size(), {}};
  }
  Error Close() override {
    closed_ = true;
    return {};
  }
  bool WaitReadable(int) override { return true; }
  std::string LocalAddr() const override { return "127.0.0.1:80"; }
  std::string RemoteAddr() const override { return "127.0.0.1:5000"; }

  const std::string& out() const { return out_; }
  bool closed() const { return closed_; }
  int ops() const { return ops_; }

 private:
  bool Fails() { return fail_at_ >= 0 && ops_++ >= fail_at_; }

  std::string in_;
  size_t piece_;
  int fail_at_;
  size_t pos_ = 0;
  std::string out_;
  bool closed_ = false;
  int ops_ = 0;
};

const std::string kRequests =
    "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nhello world"
    "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
    "GET /c HTTP/1.1\r\nHost: h\r\n\r\n";

// Answers with the path and the body, then a long tail that is sent in chunks.
std::shared_ptr<const Handler> EchoHandler(std::vector<std::string>* errors) {
  return std::make_shared<const Handler>([errors](ResponseWriter& w, Request& r) {
    auto body = ReadAll(*r.Body);
    if (!body) {
      errors->push_back(body.error().message());
      return;
    }
    const std::string tail(6000, '.');
    for (std::string_view s : {std::string_view(r.Path), std::string_view(*body), std::string_view(tail)}) {
      IOResult res = w.Write(s);
      if (res.err) {
        errors->push_back(res.err.message());
        return;
      }
    }
  });
}

TEST(ServeConnTest, RequestsInPiecesOfAnySize) {
  std::string want;
  for (size_t piece : {1, 2, 3, 7, 64, 100000}) {
    std::vector<std::string> errors;
    auto c = std::make_shared<FakeConn>(kRequests, piece, -1);
    ServeConn(c, EchoHandler(&errors));
    EXPECT_TRUE(errors.empty()) << piece << ": " << errors.front();
    EXPECT_TRUE(c->closed());
    std::string out = c->out();
    // Blank out the Date values, which differ between runs.
    for (size_t at = 0; (at = out.find("Date: ", at)) != std::string::npos; at += 6) out.replace(at + 6, 29, 29, 'D');
    if (want.empty()) want = out;
    EXPECT_EQ(out, want) << piece;
  }
  EXPECT_NE(want.find("/ahello world"), std::string::npos);
  EXPECT_NE(want.find("/bhello world"), std::string::npos);
  EXPECT_NE(want.find("/c"), std::string::npos);
}

TEST(ServeConnTest, FailureAtEveryOperation) {
  int total_ops;
  {
    std::vector<std::string> errors;
    auto c = std::make_shared<FakeConn>(kRequests, 16, -1);
    ServeConn(c, EchoHandler(&errors));
    total_ops = c->ops();
  }
  for (int n = 0; n <= total_ops; ++n) {
    std::vector<std::string> errors;
    auto c = std::make_shared<FakeConn>(kRequests, 16, n);
    ServeConn(c, EchoHandler(&errors));  // returns: no hang, no crash
    EXPECT_TRUE(c->closed()) << n;
    for (const auto& e : errors) {
      EXPECT_TRUE(e.find("injected failure") != std::string::npos) << n << ": " << e;
    }
  }
}

// HTTP/1.1 needs exactly one Host field, no request may have two, and no field may go on over
// a following line: such requests are refused before any handler runs, however they arrive.
TEST(ServeConnTest, HostFieldsAndFoldedLines) {
  const std::string missing = "400 Bad Request: missing required Host header";
  const std::string two = "400 Bad Request: too many Host headers";
  const std::string folded = "400 Bad Request: obsolete line folding";
  struct Case {
    std::string request;
    std::string refusal;  // the reply's body; "" when the handler serves the request
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nhost: h\r\nX-A: a  b\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", ""},  // an empty Host is a Host
      {"GET / HTTP/1.0\r\n\r\n", ""},            // HTTP/1.0 may leave it out
      {"GET / HTTP/1.1\r\n\r\n", missing},
      {"GET http://h/ HTTP/1.1\r\nX-A: 1\r\n\r\n", missing},
      {"GET / HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", two},
      {"GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\nHOST: b\r\n\r\n", two},
      {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", two},
      {"GET / HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n", folded},
      {"GET / HTTP/1.1\r\nHost: h\r\nX-A: a\r\n\tb\r\n\r\n", folded},
      {"GET / HTTP/1.1\r\nHost: h\r\nX-A:\r\n b\r\n\r\n", folded},
      {"GET / HTTP/1.1\r\nX-A:\r\n \r\nHost: h\r\n\r\n", folded},
      {"GET / HTTP/1.1\r\nHost: h\r\n x\r\n\r\n", folded},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", folded},
      // With a length beside it, the parser refuses the request on its own.
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n chunked\r\nContent-Length: 3\r\n\r\nabc",
       "400 Bad Request"},
  };
  auto ok = std::make_shared<const Handler>([](ResponseWriter& w, Request&) { (void)w.Write("ok"); });
  for (const auto& c : cases) {
    for (size_t piece : {1, 5, 100000}) {
      auto conn = std::make_shared<FakeConn>(c.request, piece, -1);
      ServeConn(conn, ok);
      const std::string& out = conn->out();
      if (c.refusal.empty()) {
        EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n") && out.ends_with("\r\n\r\nok")) << c.request << out;
        continue;
      }
      EXPECT_EQ(out, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                         c.refusal)
          << c.request << " in pieces of " << piece;
      EXPECT_TRUE(conn->closed());
    }
  }
}

}  // namespace
}  // namespace korvane::platform::http
