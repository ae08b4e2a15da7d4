#include "pkg/platform/http/server.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "pkg/platform/http/server_internal.h"
#include "pkg/platform/log.h"
#include "pkg/platform/thread.h"
#include "pkg/platform/url/url.h"

namespace korvane::platform::http {

namespace bhttp = boost::beast::http;
using boost::beast::error_code;

namespace {

// A request parser that keeps the header fields in our own map (Beast 1.74's field container
// refuses values over 64 KiB with an exception) and copies body bytes into the reader's buffer.
class Parser final : public bhttp::basic_parser<true> {
 public:
  std::string method, target, host, expect;
  int version = 11;
  http::Header fields;
  int hosts = 0;          // Host fields seen
  bool folded = false;    // a field value went on over a following line (obsolete line folding)
  std::string_view input;  // the bytes of the current put() call
  // Where body bytes go; on_body stops with need_buffer when it is full.
  char* out = nullptr;
  size_t out_size = 0;

 private:
  void on_request_impl(bhttp::verb, boost::beast::string_view method_str, boost::beast::string_view tgt, int v,
                       error_code&) override {
    method.assign(method_str.data(), method_str.size());
    target.assign(tgt.data(), tgt.size());
    version = v;
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(bhttp::field name, boost::beast::string_view name_string, boost::beast::string_view value,
                     error_code&) override {
    std::string_view v(value.data(), value.size());
    // Beast joins a folded value in a buffer of its own; a fold after an empty first line
    // leaves the value in the input, behind a line end. (Trailer fields come after the header
    // and are not looked at.)
    if (!is_header_done()) {
      std::less_equal<const char*> le;
      if (le(input.data(), v.data()) && le(v.data(), input.data() + input.size())) {
        // The few bytes between the name and the value: ":" and blanks, unless folded.
        for (const char* p = name_string.data() + name_string.size(); p < v.data(); ++p) folded = folded || *p == '\n';
      } else {
        folded = true;
      }
    }
    if (name == bhttp::field::host) {
      if (hosts++ == 0) host.assign(v);
      return;
    }
    if (name == bhttp::field::expect) expect.assign(v);
    fields.Add(std::string_view(name_string.data(), name_string.size()), v);
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(boost::beast::string_view body, error_code& ec) override { return Take(body, ec); }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& ec) override {
    return Take(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  size_t Take(boost::beast::string_view body, error_code& ec) {
    size_t n = std::min(body.size(), out_size);
    if (n > 0) std::memcpy(out, body.data(), n);
    out += n;
    out_size -= n;
    if (n < body.size()) ec = bhttp::error::need_buffer;
    return n;
  }
};

// Reads ask for kFirstReadChunk bytes at first and for up to kReadChunk once reads fill what
// they are given: an idle keep-alive connection holds one small buffer, an upload reads in
// large pieces.
constexpr size_t kFirstReadChunk = 4 * 1024;
constexpr size_t kReadChunk = 32 * 1024;

// Bytes read from the connection and not yet parsed.
class ReadBuffer {
 public:
  std::string_view Data() const { return {buf_.data() + start_, end_ - start_}; }
  bool Empty() const { return start_ == end_; }
  void Consume(size_t n) {
    start_ += n;
    if (start_ == end_) start_ = end_ = 0;
  }
  // Reads once from `c` into the free space, making room for at least the current chunk size.
  IOResult Fill(net::Conn& c) {
    if (start_ > 0 && buf_.size() - end_ < chunk_) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (buf_.size() - end_ < chunk_) buf_.resize(std::max(buf_.size() * 2, end_ + chunk_));
    const size_t room = buf_.size() - end_;
    IOResult r = c.Read(std::span<char>(buf_.data() + end_, room));
    if (r.n == room) chunk_ = std::min(chunk_ * 2, kReadChunk);
    end_ += r.n;
    return r;
  }
  std::string Take() {
    std::string s(Data());
    start_ = end_ = 0;
    return s;
  }

 private:
  std::vector<char> buf_;
  size_t start_ = 0, end_ = 0;
  size_t chunk_ = kFirstReadChunk;
};

// Splits a request target into decoded path, raw query and (absolute form) host.
bool ParseTarget(std::string_view target, Request& r) {
  if (target == "*") {
    r.Path = "*";
    return true;
  }
  std::string_view rest = target;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    r.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    size_t scheme = rest.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    rest = rest.substr(scheme + 3);
    size_t slash = rest.find('/');
    r.Host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.find('%') == std::string_view::npos) {
    r.Path = std::string(rest);
    return true;
  }
  auto path = url::PathUnescape(rest);
  if (!path) return false;
  r.Path = std::move(*path);
  return true;
}

// A complete reply for requests the server refuses before any handler runs; the body is the
// status line's text, or `body`.
std::string PlainReply(std::string_view status_line, std::string_view body = {}) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n{}",
                     status_line, body.empty() ? status_line : body);
}

// Why a request whose header parsed is still refused, "" when it is not: HTTP/1.1 needs one Host
// field, no request may have two, and no field may be folded over lines (a known way of
// smuggling a request past a proxy that reads the fields differently).
std::string_view HeaderFault(const Parser& p) {
  if (p.folded) return "400 Bad Request: obsolete line folding";
  if (p.hosts > 1) return "400 Bad Request: too many Host headers";
  if (p.hosts == 0 && p.version >= 11) return "400 Bad Request: missing required Host header";
  return "";
}

// The connection's bytes after a Hijack: what the server had read ahead, then the socket.
class HijackedConn : public ReadWriteCloser {
 public:
  HijackedConn(std::shared_ptr<net::Conn> c, std::string pending) : c_(std::move(c)), pending_(std::move(pending)) {}
  IOResult Read(std::span<char> p) override {
    if (pos_ < pending_.size()) {
      size_t n = std::min(p.size(), pending_.size() - pos_);
      std::memcpy(p.data(), pending_.data() + pos_, n);
      pos_ += n;
      return {n, {}};
    }
    return c_->Read(p);
  }
  IOResult Write(std::string_view p) override { return c_->Write(p); }
  Error Close() override { return c_->Close(); }

 private:
  std::shared_ptr<net::Conn> c_;
  std::string pending_;
  size_t pos_ = 0;
};

class ServerConn;

// The request body as the handler reads it: straight from the connection, through the parser.
class RequestBody : public Reader {
 public:
  explicit RequestBody(std::shared_ptr<ServerConn> sc) : sc_(std::move(sc)) {}
  IOResult Read(std::span<char> p) override;
  // After the handler returned: later reads fail.
  void Invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  std::shared_ptr<ServerConn> sc_;
  std::atomic<bool> valid_{true};
};

class ServerConn : public std::enable_shared_from_this<ServerConn> {
 public:
  ServerConn(std::shared_ptr<net::Conn> c, std::shared_ptr<const Handler> h, ConnOptions opts)
      : conn_(std::move(c)), handler_(std::move(h)), opts_(opts) {}

  void Serve();
  IOResult ReadBody(std::span<char> p);

 private:
  enum class HeaderResult { kOK, kClosed, kTooLarge, kBad };
  HeaderResult ReadHeader();
  // Serves one parsed request. False when the connection must end.
  bool ServeRequest();
  bool DrainBody();
  // Ends the connection after unread request bytes may be on their way: the client gets the
  // reply before the close instead of a reset.
  void CloseAfterWait();

  std::shared_ptr<net::Conn> conn_;
  std::shared_ptr<const Handler> handler_;
  ConnOptions opts_;
  ReadBuffer rbuf_;
  std::optional<Parser> parser_;
  Exchange x_;
  Error body_err_;
  bool hijacked_ = false;
};

IOResult RequestBody::Read(std::span<char> p) {
  if (!valid_.load(std::memory_order_acquire)) return {0, NewError("http: invalid Read on closed Body")};
  return sc_->ReadBody(p);
}

ServerConn::HeaderResult ServerConn::ReadHeader() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(std::min<size_t>(opts_.MaxHeaderBytes, UINT32_MAX)));
  // In Beast 1.74 body_limit(boost::none) refuses every body with a Content-Length.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // Beast applies its limit to the request line and to the fields separately; the limit here
  // is on both together.
  size_t consumed = 0;
  for (;;) {
    // Empty lines before a request line are skipped (some clients send a line feed after a body).
    while (consumed == 0 && !rbuf_.Empty() && (rbuf_.Data()[0] == '\r' || rbuf_.Data()[0] == '\n')) rbuf_.Consume(1);
    if (!rbuf_.Empty()) {
      std::string_view d = rbuf_.Data();
      error_code ec;
      parser_->input = d;
      size_t n = parser_->put(boost::asio::const_buffer(d.data(), d.size()), ec);
      parser_->input = {};
      rbuf_.Consume(n);
      consumed += n;
      if (!ec && parser_->is_header_done()) {
        if (consumed > opts_.MaxHeaderBytes) return HeaderResult::kTooLarge;
        return HeaderResult::kOK;
      }
      if (ec == bhttp::error::header_limit) return HeaderResult::kTooLarge;
      if (ec && ec != bhttp::error::need_more) return HeaderResult::kBad;
      if (consumed + rbuf_.Data().size() > opts_.MaxHeaderBytes) return HeaderResult::kTooLarge;
    }
    // An end or a failure before the header is complete is the client leaving: nothing to answer.
    IOResult r = rbuf_.Fill(*conn_);
    if (r.err) return HeaderResult::kClosed;
  }
}

IOResult ServerConn::ReadBody(std::span<char> p) {
  if (p.empty()) return {0, {}};
  if (x_.body_done) return {0, ErrEOF};
  if (body_err_) return {0, body_err_};
  if (x_.expect_continue && !x_.continue_sent && !x_.header_sent) {
    x_.continue_sent = true;
    IOResult w = conn_->Write("HTTP/1.1 100 Continue\r\n\r\n");
    if (w.err) {
      body_err_ = w.err;
      x_.body_broken = true;
      return {0, w.err};
    }
  }
  for (;;) {
    if (!rbuf_.Empty()) {
      parser_->out = p.data();
      parser_->out_size = p.size();
      std::string_view d = rbuf_.Data();
      error_code ec;
      size_t n = parser_->put(boost::asio::const_buffer(d.data(), d.size()), ec);
      rbuf_.Consume(n);
      size_t got = p.size() - parser_->out_size;
      parser_->out = nullptr;
      parser_->out_size = 0;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (parser_->is_done()) x_.body_done = true;
      if (x_.body_remaining > 0) x_.body_remaining -= static_cast<int64_t>(got);
      if (ec && ec != bhttp::error::need_more) {
        body_err_ = Errorf("http: malformed request body: {}", ec.message());
        x_.body_broken = true;
        return {got, body_err_};
      }
      if (got > 0) return {got, {}};
      if (x_.body_done) return {0, ErrEOF};
    }
    IOResult r = rbuf_.Fill(*conn_);
    if (r.err) {
      body_err_ = r.err == ErrEOF ? ErrUnexpectedEOF : r.err;
      x_.body_broken = true;
      if (r.n == 0) return {0, body_err_};
    }
  }
}

bool ServerConn::DrainBody() {
  if (x_.body_done) return true;
  if (x_.body_broken || x_.body_remaining > kMaxPostHandlerRead) return false;
  if (x_.expect_continue && !x_.continue_sent) return false;
  char scratch[16 * 1024];
  int64_t total = 0;
  while (total <= kMaxPostHandlerRead) {
    IOResult r = ReadBody(std::span<char>(scratch, sizeof scratch));
    total += static_cast<int64_t>(r.n);
    if (r.err == ErrEOF) return true;
    if (r.err) return false;
  }
  return false;
}

void ServerConn::CloseAfterWait() {
  conn_->CloseWrite();
  // Read and drop what the client still sends, up to a bound, until it closes.
  char scratch[16 * 1024];
  size_t total = 0;
  for (int waited = 0; waited < 500 && total < static_cast<size_t>(kMaxPostHandlerRead); waited += 50) {
    if (!conn_->WaitReadable(50)) continue;
    IOResult r = conn_->Read(std::span<char>(scratch, sizeof scratch));
    if (r.err) break;
    total += r.n;
  }
  (void)conn_->Close();
}

bool ServerConn::ServeRequest() {
  if (std::string_view fault = HeaderFault(*parser_); !fault.empty()) {
    (void)conn_->Write(PlainReply("400 Bad Request", fault));
    CloseAfterWait();
    return false;
  }
  auto req = std::make_unique<Request>();
  req->Method = std::move(parser_->method);
  if (!ParseTarget(parser_->target, *req)) {
    (void)conn_->Write(PlainReply("400 Bad Request"));
    CloseAfterWait();
    return false;
  }
  const int minor = parser_->version % 10;
  req->Proto = minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
  if (req->Host.empty()) req->Host = std::move(parser_->host);
  req->Headers = std::move(parser_->fields);
  const std::string& expect = parser_->expect;
  req->RemoteAddr = conn_->RemoteAddr();
  req->TLS = opts_.TLS;
  if (parser_->chunked()) {
    req->ContentLength = -1;
  } else if (auto cl = parser_->content_length()) {
    req->ContentLength = static_cast<int64_t>(*cl);
  } else {
    req->ContentLength = 0;
  }

  x_ = Exchange{};
  x_.body_done = parser_->is_done();
  x_.body_remaining = req->ContentLength;
  x_.expect_continue = minor >= 1 && !x_.body_done && expect.size() == 12 &&
                       strncasecmp(expect.c_str(), "100-continue", 12) == 0;
  body_err_ = {};
  parser_->eager(true);

  auto body = std::make_shared<RequestBody>(shared_from_this());
  req->Body = body;
  Response w(*conn_, x_, req->Method == "HEAD", minor, parser_->keep_alive());
  w.SetHijacker([this]() -> Result<std::shared_ptr<ReadWriteCloser>> {
    hijacked_ = true;
    return std::shared_ptr<ReadWriteCloser>(std::make_shared<HijackedConn>(conn_, rbuf_.Take()));
  });
  try {
    (*handler_)(w, *req);
  } catch (const std::exception& e) {
    body->Invalidate();
    if (!hijacked_) Logf("http: panic serving {}: {}", req->RemoteAddr, e.what());
    return false;
  } catch (...) {
    body->Invalidate();
    if (!hijacked_) Logf("http: panic serving {}: unknown exception", req->RemoteAddr);
    return false;
  }
  body->Invalidate();
  if (hijacked_) return false;
  bool keep = w.Finish();
  if (!keep && !x_.body_done && !x_.body_broken) {
    CloseAfterWait();
    return false;
  }
  if (!keep) return false;
  if (!DrainBody()) {
    CloseAfterWait();
    return false;
  }
  return true;
}

void ServerConn::Serve() {
  for (;;) {
    HeaderResult hr = ReadHeader();
    if (hr == HeaderResult::kClosed) break;
    if (hr != HeaderResult::kOK) {
      std::string_view line =
          hr == HeaderResult::kTooLarge ? "431 Request Header Fields Too Large" : "400 Bad Request";
      (void)conn_->Write(PlainReply(line));
      CloseAfterWait();
      return;
    }
    if (!ServeRequest()) break;
  }
  if (!hijacked_) (void)conn_->Close();
}

}  // namespace

void ServeConn(std::shared_ptr<net::Conn> c, std::shared_ptr<const Handler> handler, ConnOptions opts) {
  auto sc = std::make_shared<ServerConn>(std::move(c), std::move(handler), opts);
  // The connection's thread is detached: nothing may escape it and end the process.
  try {
    sc->Serve();
  } catch (const std::exception& e) {
    Logf("http: connection failed: {}", e.what());
  }
}

Error Server::Serve(net::Listener& l) const {
  auto h = std::make_shared<const http::Handler>(Handler);
  ConnOptions opts;
  opts.MaxHeaderBytes = MaxHeaderBytes;
  for (;;) {
    auto c = l.Accept();
    if (!c) return c.error();
    std::shared_ptr<net::TCPConn> conn(std::move(*c));
    Error err = StartDetachedThread(
        [serve = ServeAccepted, conn, h, opts]() mutable {
          // The thread is detached: nothing may escape it and end the process.
          try {
            serve(std::move(conn), std::move(h), opts);
          } catch (const std::exception& e) {
            Logf("http: connection failed: {}", e.what());
          }
        },
        kConnThreadStackSize);
    // Out of threads: this connection is dropped (its descriptor closes), the server goes on.
    if (err) Logf("http: cannot serve {}: {}", conn->RemoteAddr(), err.message());
  }
}

Error Server::ListenAndServe() const {
  auto l = net::Listener::Listen(Addr);
  if (!l) return l.error();
  return Serve(**l);
}

}  // namespace korvane::platform::http
