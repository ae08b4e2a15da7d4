// Test helpers: a TLS listener on a free loopback port serving each connection as the secure
// listener does, and an HTTP/2 client on nghttp2 that can do what curl will not (reset streams,
// hold back window, pad frames, send oversized headers).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/platform/http/server.h"
#include "pkg/platform/net/listener.h"
#include "pkg/platform/http2/secure.h"
#include "pkg/platform/tls/testcerts_test.h"

namespace korvane::platform::http2::testing {

// A server configuration with a fresh self-signed certificate for localhost and 127.0.0.1.
inline std::shared_ptr<const tls::ServerConfig> TestConfig(tls::testing::TestCerts& certs) {
  auto kp = certs.SelfSigned("ec");
  auto cert = tls::X509KeyPair(kp.cert, kp.key);
  EXPECT_TRUE(cert) << cert.error().message();
  auto cfg = tls::ServerConfig::New(*cert, ServerProtocols());
  EXPECT_TRUE(cfg) << cfg.error().message();
  return *cfg;
}

// Runs an HTTPS server on its own thread for the lifetime of the object. Set may be called while
// requests are running: each request takes its own copy of the handler, so a change affects only
// requests that have not yet taken theirs.
class TLSTestServer {
 public:
  explicit TLSTestServer(std::shared_ptr<const tls::ServerConfig> cfg, size_t max_header_bytes = http::kDefaultMaxHeaderBytes)
      : state_(std::make_shared<State>()) {
    auto l = net::Listener::Listen("127.0.0.1:0");
    EXPECT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
    // The lambda holds its own reference to the state instead of capturing this, so the mutex and
    // the handler stay alive as long as any copy of the lambda does.
    auto state = state_;
    server_.Handler = [state](http::ResponseWriter& w, http::Request& r) {
      http::Handler h;
      {
        // The lock covers only the copy. Holding it during the call would make Set wait for a slow
        // handler and would deadlock a handler that calls Set.
        std::lock_guard<std::mutex> lock(state->mu);
        h = state->handler;
      }
      h(w, r);
    };
    server_.MaxHeaderBytes = max_header_bytes;
    server_.ServeAccepted = TLSConnServer(std::move(cfg));
    // Started last: the fields of server_ are set without a lock and must be complete before Serve
    // reads them on the other thread. The lambda captures this, so the object must stay at its
    // address.
    thread_ = std::thread([this] { (void)server_.Serve(*listener_); });
  }
  ~TLSTestServer() {
    // Closing first is what lets Serve return; join would otherwise keep waiting. The listener
    // itself must outlive the join because Serve works on a reference to it.
    listener_->Close();
    thread_.join();
  }
  void Set(http::Handler h) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->handler = std::move(h);
  }
  int Port() const { return listener_->Port(); }
  std::string URL(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", Port(), path); }

 private:
  struct State {
    std::mutex mu;
    // Does nothing, so a request that arrives before the first Set still has a handler to call.
    http::Handler handler = [](http::ResponseWriter&, http::Request&) {};
  };
  std::shared_ptr<State> state_;
  http::Server server_;
  std::unique_ptr<net::Listener> listener_;
  std::thread thread_;
};

// A connected loopback socket (blocking).
inline int Connect(int port, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles its window scaling during the handshake. A small
  // buffer lets a test that stops reading hold the server back sooner.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// An HTTP/2 client on one TLS connection, driven step by step from the test's thread.
class H2Client {
 public:
  struct Options {
    bool auto_window = true;        // grant window as bytes arrive
    int32_t initial_window = 65535; // the client's stream receive window
    int32_t conn_window = 65535;    // the client's connection receive window
    size_t pad = 0;                 // padding bytes for each DATA frame
    int rcvbuf = 0;                 // SO_RCVBUF of the socket, 0 for the default
  };
  // What the callbacks have recorded about one stream, plus the state of its upload. Entries are
  // not erased, so results can still be read after the stream has closed.
  struct Stream {
    int status = 0;
    // In order of arrival with duplicates kept; ":status" goes to status or interim instead.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<int> interim;  // 1xx statuses
    std::string body;
    size_t body_bytes = 0;     // received, also when not kept
    bool keep_body = true;
    bool closed = false;
    bool reset = false;  // the server sent RST_STREAM
    // Meaningful once closed is true; 0 is a normal end.
    uint32_t error_code = 0;
    // Request body made on the fly: `upload` bytes of `fill`.
    size_t upload = 0, uploaded = 0;
    char fill = 'u';
    bool hold = false;  // the body waits for "100 Continue"
    // Returns the first match, or "" when there is none. The comparison is exact, so k must be
    // lower case, as HTTP/2 field names are.
    std::string Get(std::string_view k) const {
      for (const auto& [hk, hv] : headers) {
        if (hk == k) return hv;
      }
      return "";
    }
  };

  explicit H2Client(int port) : H2Client(port, Options{}) {}
  H2Client(int port, Options opts) : opts_(opts) {
    fd_ = Connect(port, opts_.rcvbuf);
    ctx_ = SSL_CTX_new(TLS_client_method());
    static const unsigned char alpn[] = "\x02h2";
    // ALPN wire format: a length byte of 2, then "h2", 3 bytes in all without the literal's
    // closing zero. It has to precede SSL_new, which takes its settings from the context.
    SSL_CTX_set_alpn_protos(ctx_, alpn, 3);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    ok_ = SSL_connect(ssl_) == 1;
    EXPECT_TRUE(ok_) << "TLS handshake";
    nghttp2_session_callbacks* cb;
    nghttp2_session_callbacks_new(&cb);
    nghttp2_session_callbacks_set_send_callback(cb, &H2Client::OnSend);
    nghttp2_session_callbacks_set_on_header_callback(cb, &H2Client::OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &H2Client::OnData);
    nghttp2_session_callbacks_set_on_stream_close_callback(cb, &H2Client::OnClose);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &H2Client::OnFrame);
    if (opts_.pad > 0) nghttp2_session_callbacks_set_select_padding_callback(cb, &H2Client::OnPad);
    nghttp2_option* o;
    nghttp2_option_new(&o);
    // With automatic updates off, received bytes return to the server's window only through Grant.
    nghttp2_option_set_no_auto_window_update(o, opts_.auto_window ? 0 : 1);
    // Passing this as user data is how the static callbacks find their client, so the object must
    // not move while the session lives. The session copies the callbacks and options, hence both
    // are deleted right after.
    nghttp2_session_client_new2(&s_, cb, this, o);
    nghttp2_option_del(o);
    nghttp2_session_callbacks_del(cb);
    nghttp2_settings_entry iv[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(opts_.initial_window)}};
    // Only queued, like every submit call here; the connection preface and these settings go out
    // in the first Pump.
    nghttp2_submit_settings(s_, NGHTTP2_FLAG_NONE, iv, 1);
    // SETTINGS governs stream windows only, so the connection window (stream 0) needs a call of
    // its own.
    if (opts_.conn_window != 65535) nghttp2_session_set_local_window_size(s_, NGHTTP2_FLAG_NONE, 0, opts_.conn_window);
  }
  ~H2Client() {
    if (s_ != nullptr) nghttp2_session_del(s_);
    // Leaves the socket open, because SSL_set_fd does not hand over ownership; Close ends it.
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    Close();
  }
  // Ends the TCP connection at once.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second call harmless, such as the destructor's after a test has closed early. The
    // SSL object keeps the old descriptor number, so do not pump or send after Close.
    fd_ = -1;
  }

  // Submits a request; `upload` body bytes follow when not 0. Returns the stream id.
  int32_t Request(const std::string& method, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> fields = {}, size_t upload = 0,
                  bool hold = false) {
    std::vector<std::pair<std::string, std::string>> all = {
        {":method", method}, {":scheme", "https"}, {":authority", "localhost"}, {":path", path}};
    // Appended after the pseudo-headers, which HTTP/2 requires to come first.
    all.insert(all.end(), fields.begin(), fields.end());
    std::vector<nghttp2_nv> nva;
    for (auto& [k, v] : all) {
      // These entries point into `all`, which must not change until the submit. Without the
      // no-copy flags nghttp2 copies names and values, so the locals may go away on return.
      nva.push_back({reinterpret_cast<uint8_t*>(k.data()), reinterpret_cast<uint8_t*>(v.data()), k.size(), v.size(),
                     NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider dp{};
    dp.read_callback = &H2Client::ReadBody;
    // A null provider ends the stream with the header block; otherwise ReadBody supplies the DATA
    // frames.
    int32_t id = nghttp2_submit_request(s_, nullptr, nva.data(), nva.size(), upload > 0 ? &dp : nullptr, nullptr);
    EXPECT_GT(id, 0);
    // Early enough, since the submit sends nothing: ReadBody first runs inside a later Pump.
    streams_[id].upload = upload;
    streams_[id].hold = hold;
    return id;
  }
  // Goes out with the next Pump. The stream then closes with this code, but Stream::reset stays
  // false because it records only resets from the server.
  void Reset(int32_t id, uint32_t code = NGHTTP2_CANCEL) { nghttp2_submit_rst_stream(s_, NGHTTP2_FLAG_NONE, id, code); }
  // Grants the server `n` more bytes of window on stream `id` (with auto_window off).
  void Grant(int32_t id, size_t n) { nghttp2_session_consume(s_, id, n); }
  // Creates an empty entry for an unknown id. The reference stays valid while other streams are
  // added, as map nodes do not move.
  Stream& At(int32_t id) { return streams_[id]; }

  // Exchanges frames until `done()` holds, the connection ends or `ms` pass. True when done.
  bool Pump(const std::function<bool()>& done, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      // Asks done() once more, because the last frames before the end may have fulfilled it.
      if (dead_ || !Step(until)) return done();
      if (std::chrono::steady_clock::now() > until) return done();
    }
    return true;
  }
  // Exchanges frames for `ms` whatever happens.
  void PumpFor(int ms) {
    (void)Pump([] { return false; }, ms);
  }
  bool Dead() const { return dead_; }
  bool GotGoaway() const { return goaway_; }
  nghttp2_session* Session() { return s_; }
  // Writes raw bytes (encrypted) onto the connection, past the session.
  void SendRaw(std::string_view b) {
    while (!b.empty()) {
      // Bypasses the session's bookkeeping and overtakes frames still queued there, so pump first
      // if the preface or a request must precede these bytes.
      int n = SSL_write(ssl_, b.data(), static_cast<int>(b.size()));
      if (n <= 0) return;
      b.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  // One round of sending and receiving. False means the connection is over and dead_ is set; true
  // also covers a round in which nothing arrived.
  bool Step(std::chrono::steady_clock::time_point until) {
    // Out first: everything the session has, then whatever arrives within a short wait.
    while (nghttp2_session_want_write(s_)) {
      if (nghttp2_session_send(s_) != 0) {
        dead_ = true;
        return false;
      }
      // The session can want to write and yet produce no bytes; leaving here avoids spinning.
      if (pending_out_.empty()) break;
      SendRaw(pending_out_);
      pending_out_.clear();
    }
    // nghttp2 reports neither wish once the session is finished, for example after a GOAWAY with
    // no streams left.
    if (!nghttp2_session_want_read(s_) && !nghttp2_session_want_write(s_)) {
      dead_ = true;
      return false;
    }
    // OpenSSL may already hold decrypted bytes that poll cannot see on the socket, so waiting is
    // right only when it holds none.
    if (SSL_pending(ssl_) == 0) {
      pollfd pfd{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      // The short cap lets Pump recheck its condition often: 5000 ms left becomes 20. The lower
      // bound matters because a negative timeout would make poll wait without limit, so -5 becomes
      // 0.
      int rc = ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 0, 20)));
      if (rc <= 0) return true;
    }
    char buf[16384];
    int n = SSL_read(ssl_, buf, sizeof buf);
    if (n <= 0) {
      dead_ = true;
      return false;
    }
    // Runs the On... callbacks before it returns. Replies they cause, such as acknowledgements and
    // window updates, leave in the next round.
    if (nghttp2_session_mem_recv(s_, reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(n)) < 0) {
      dead_ = true;
      return false;
    }
    return true;
  }

  static ssize_t OnSend(nghttp2_session*, const uint8_t* data, size_t len, int, void* self) {
    // Collects the bytes and accepts all of them, so the TLS write happens in Step, outside the
    // nghttp2 callback.
    static_cast<H2Client*>(self)->pending_out_.append(reinterpret_cast<const char*>(data), len);
    return static_cast<ssize_t>(len);
  }
  static int OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t nl, const uint8_t* value,
                      size_t vl, uint8_t, void* self) {
    auto* c = static_cast<H2Client*>(self);
    std::string k(reinterpret_cast<const char*>(name), nl), v(reinterpret_cast<const char*>(value), vl);
    Stream& st = c->streams_[f->hd.stream_id];
    if (k == ":status") {
      int code = std::stoi(v);
      if (code < 200) {
        st.interim.push_back(code);
        if (code == 100 && st.hold) {
          // Cleared before resuming, or ReadBody would defer again. If a final status comes
          // without a 100, hold stays set and the body is not sent.
          st.hold = false;
          nghttp2_session_resume_data(c->s_, f->hd.stream_id);
        }
      } else {
        st.status = code;
      }
      return 0;
    }
    st.headers.emplace_back(k, v);
    return 0;
  }
  static int OnData(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* self) {
    Stream& st = static_cast<H2Client*>(self)->streams_[id];
    // Counts the payload without padding, so large downloads can be measured with keep_body off.
    st.body_bytes += len;
    if (st.keep_body) st.body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }
  static int OnClose(nghttp2_session*, int32_t id, uint32_t code, void* self) {
    Stream& st = static_cast<H2Client*>(self)->streams_[id];
    st.closed = true;
    st.error_code = code;
    return 0;
  }
  static int OnFrame(nghttp2_session*, const nghttp2_frame* f, void* self) {
    auto* c = static_cast<H2Client*>(self);
    if (f->hd.type == NGHTTP2_GOAWAY) c->goaway_ = true;
    if (f->hd.type == NGHTTP2_RST_STREAM) c->streams_[f->hd.stream_id].reset = true;
    return 0;
  }
  static ssize_t OnPad(nghttp2_session*, const nghttp2_frame* f, size_t max, void* self) {
    auto* c = static_cast<H2Client*>(self);
    if (f->hd.type != NGHTTP2_DATA) return static_cast<ssize_t>(f->hd.length);
    // The result is the whole padded length, not the padding alone: 100 bytes with pad 50 give
    // 150, or 120 if max is 120. Padding uses up flow-control window too.
    return static_cast<ssize_t>(std::min(max, f->hd.length + c->opts_.pad));
  }
  static ssize_t ReadBody(nghttp2_session*, int32_t id, uint8_t* buf, size_t len, uint32_t* flags, nghttp2_data_source*,
                          void* self) {
    Stream& st = static_cast<H2Client*>(self)->streams_[id];
    // Parks the upload until OnHeader resumes it.
    if (st.hold) return NGHTTP2_ERR_DEFERRED;
    size_t n = std::min(len, st.upload - st.uploaded);
    std::memset(buf, st.fill, n);
    st.uploaded += n;
    // Set together with the last bytes, so no empty DATA frame follows. For an upload of 100 and a
    // len of 40 the calls return 40, 40 and 20, the last with EOF.
    if (st.uploaded == st.upload) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  Options opts_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
  nghttp2_session* s_ = nullptr;
  // Filled by OnSend and emptied by Step after each write.
  std::string pending_out_;
  std::map<int32_t, Stream> streams_;
  // Stays true once set, and Pump then exchanges nothing more.
  bool dead_ = false;
  bool goaway_ = false;
};

}  // namespace korvane::platform::http2::testing
