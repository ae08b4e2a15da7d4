#include "pkg/platform/http2/server.h"

#include <poll.h>

#include <nghttp2/nghttp2.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "pkg/platform/http2/stream.h"
#include "pkg/platform/http2/workers.h"
#include "pkg/platform/log.h"
#include "pkg/platform/url/url.h"

namespace korvane::platform::http2 {

namespace {

// Encrypted bytes waiting for the socket; nghttp2 is asked for no more frames beyond this, and
// the client is not read from, so a client that does not read holds the connection back.
constexpr size_t kOutCap = 64 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
// Request body left once the reply is complete that is still taken and dropped (the rest of a
// declared length); more is cut off with RST_STREAM NO_ERROR. As HTTP/1.1 drains.
constexpr int64_t kMaxDrain = 256 * 1024;
// Socket reads before the loop turns to its handlers' events again.
constexpr int kReadsPerTurn = 16;

std::string_view View(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

nghttp2_nv Field(const std::string& k, const std::string& v) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(k.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), k.size(), v.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

class Session {
 public:
  Session(std::shared_ptr<tls::Conn> c, std::shared_ptr<const http::Handler> h, Options opts)
      : conn_(std::move(c)), handler_(std::move(h)), opts_(opts), sh_(std::make_shared<ConnShared>()) {}
  ~Session();

  void Run();

 private:
  // nghttp2 callbacks.
  static ssize_t OnSend(nghttp2_session*, const uint8_t* data, size_t len, int, void* self);
  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* self);
  static int OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* self);
  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* self);
  static int OnDataChunk(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* self);
  static int OnStreamClose(nghttp2_session*, int32_t id, uint32_t code, void* self);
  static int OnFrameSend(nghttp2_session*, const nghttp2_frame* f, void* self);
  static int OnFrameNotSend(nghttp2_session*, const nghttp2_frame* f, int code, void* self);
  static ssize_t ReadReply(nghttp2_session*, int32_t id, uint8_t* buf, size_t len, uint32_t* flags,
                           nghttp2_data_source* src, void* self);

  bool Init();
  std::shared_ptr<Stream> Find(int32_t id) const;
  // The request's header is complete: build the Request and run the handler (or queue it).
  void RequestReady(const std::shared_ptr<Stream>& st, bool ends);
  void Start(const std::shared_ptr<Stream>& st);
  // A reply the server makes itself, without a handler.
  void Canned(const std::shared_ptr<Stream>& st, int status, std::string_view text);
  void Submit(const std::shared_ptr<Stream>& st, std::vector<std::pair<std::string, std::string>> head, bool ends);
  void EndOfBody(const std::shared_ptr<Stream>& st);
  void Consume(Stream& st, size_t n);
  // Applies what handler threads queued.
  void HandleEvents();
  // Has the session frame what it can and writes it; false when the connection failed.
  bool Send();
  // Writes pending output; false on a socket failure.
  bool FlushOut();
  // Reads and feeds the session; false when the connection ends.
  bool ReadIn();
  bool ReadTurn();
  // Wakes the handlers whose streams got body bytes.
  void WakeFed();
  void Fail(const platform::Error& err);

  std::shared_ptr<tls::Conn> conn_;
  std::shared_ptr<const http::Handler> handler_;
  Options opts_;
  std::shared_ptr<ConnShared> sh_;
  std::shared_ptr<Workers> workers_ = std::make_shared<Workers>();
  nghttp2_session* s_ = nullptr;
  std::unordered_map<int32_t, std::shared_ptr<Stream>> streams_;
  std::deque<std::shared_ptr<Stream>> waiting_;  // requests waiting for a handler slot
  std::vector<std::shared_ptr<Stream>> fed_;     // streams that got body bytes since the last WakeFed
  uint32_t running_ = 0;                         // handler threads not yet done
  std::string out_;
  size_t out_pos_ = 0;
  uint64_t produced_ = 0;  // bytes the session has framed
  tls::Conn::Want write_want_ = tls::Conn::Want::kNothing;
  tls::Conn::Want read_want_ = tls::Conn::Want::kRead;
  // The last turn of reading stopped before the socket ran dry: records may wait in OpenSSL's
  // read-ahead buffer, which poll cannot see.
  bool more_to_read_ = false;
};

Session::~Session() {
  workers_->Close();
  if (s_ != nullptr) nghttp2_session_del(s_);
}

std::shared_ptr<Stream> Session::Find(int32_t id) const {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

ssize_t Session::OnSend(nghttp2_session*, const uint8_t* data, size_t len, int, void* self) {
  auto* s = static_cast<Session*>(self);
  if (s->out_.size() - s->out_pos_ >= kOutCap) return NGHTTP2_ERR_WOULDBLOCK;
  s->out_.append(reinterpret_cast<const char*>(data), len);
  s->produced_ += len;
  return static_cast<ssize_t>(len);
}

int Session::OnBeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* self) {
  auto* s = static_cast<Session*>(self);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto st = std::make_shared<Stream>(f->hd.stream_id);
  st->req = std::make_unique<http::Request>();
  s->streams_[st->id] = std::move(st);
  return 0;
}

int Session::OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* self) {
  auto* s = static_cast<Session*>(self);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers are dropped
  auto st = s->Find(f->hd.stream_id);
  if (!st || st->too_large) return 0;
  // As SETTINGS_MAX_HEADER_LIST_SIZE counts: name, value and 32 bytes a field.
  st->header_bytes += namelen + valuelen + 32;
  if (st->header_bytes > s->opts_.MaxHeaderBytes) {
    st->too_large = true;
    st->cookies.clear();
    st->req->Headers = http::Header();
    return 0;
  }
  std::string_view n = View(name, namelen), v = View(value, valuelen);
  http::Request& r = *st->req;
  if (n.starts_with(':')) {
    if (n == ":method") {
      r.Method = v;
    } else if (n == ":path") {
      st->target = v;
    } else if (n == ":authority") {
      r.Host = v;
    }
    return 0;
  }
  if (n == "host") {
    if (r.Host.empty()) r.Host = v;
  } else if (n == "cookie") {
    st->cookies.emplace_back(v);
  } else {
    r.Headers.Add(n, v);
  }
  return 0;
}

int Session::OnFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* self) {
  auto* s = static_cast<Session*>(self);
  const bool ends = (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (f->hd.type == NGHTTP2_HEADERS) {
    auto st = s->Find(f->hd.stream_id);
    if (!st) return 0;
    if (f->headers.cat == NGHTTP2_HCAT_REQUEST) {
      s->RequestReady(st, ends);
    } else if (ends) {
      s->EndOfBody(st);
    }
  } else if (f->hd.type == NGHTTP2_DATA && ends) {
    if (auto st = s->Find(f->hd.stream_id)) s->EndOfBody(st);
  }
  return 0;
}

int Session::OnDataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t len, void* self) {
  auto* s = static_cast<Session*>(self);
  auto st = s->Find(id);
  if (st) st->received += len;
  if (!st || st->discard) {
    nghttp2_session_consume(session, id, len);
    return 0;
  }
  st->unconsumed += len;
  std::lock_guard<std::mutex> lock(s->sh_->mu);
  if (st->in_pos > 0 && st->in_pos >= st->in.size() / 2) {
    st->in.erase(0, st->in_pos);
    st->in_pos = 0;
  }
  st->in.append(reinterpret_cast<const char*>(data), len);
  // The handler is woken once for all that one turn of reading brought (ReadIn).
  if (!st->fed) {
    st->fed = true;
    s->fed_.push_back(st);
  }
  return 0;
}

void Session::EndOfBody(const std::shared_ptr<Stream>& st) {
  {
    std::lock_guard<std::mutex> lock(sh_->mu);
    st->in_end = true;
  }
  // Outside the lock: a woken handler does not wait for it at once.
  st->cv.notify_all();
}

int Session::OnStreamClose(nghttp2_session* session, int32_t id, uint32_t, void* self) {
  auto* s = static_cast<Session*>(self);
  auto st = s->Find(id);
  if (!st) return 0;
  st->closed = true;
  {
    std::lock_guard<std::mutex> lock(s->sh_->mu);
    if (!st->err) st->err = ErrStreamClosed;
    std::string().swap(st->in);
    st->in_pos = 0;
    s->sh_->read_unreported -= std::exchange(st->read_unreported, 0);
    st->cv.notify_all();
  }
  // What the stream held of the connection's window comes back with it.
  if (st->unconsumed > 0) nghttp2_session_consume_connection(session, st->unconsumed);
  st->unconsumed = 0;
  if (st->req) {
    // Still waiting for a handler: it never gets one.
    if (auto it = std::find(s->waiting_.begin(), s->waiting_.end(), st); it != s->waiting_.end()) s->waiting_.erase(it);
    st->req.reset();
  }
  s->streams_.erase(id);
  return 0;
}

int Session::OnFrameSend(nghttp2_session* session, const nghttp2_frame* f, void* self) {
  auto* s = static_cast<Session*>(self);
  if ((f->hd.type != NGHTTP2_DATA && f->hd.type != NGHTTP2_HEADERS) || !(f->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    return 0;
  }
  auto st = s->Find(f->hd.stream_id);
  if (!st) return 0;
  bool body_open;
  {
    std::lock_guard<std::mutex> lock(s->sh_->mu);
    body_open = !st->in_end;
  }
  if (!body_open) return 0;
  // The reply is complete but the client is still sending a body nobody will read. A short
  // rest is taken and dropped (some clients count a reset, even with NO_ERROR, as a failure);
  // a longer one is cut off with RST_STREAM NO_ERROR, as the protocol provides.
  st->replied = true;
  const bool long_rest = st->content_length < 0 || st->content_length - static_cast<int64_t>(st->received) > kMaxDrain;
  if (long_rest) nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, st->id, NGHTTP2_NO_ERROR);
  return 0;
}

int Session::OnFrameNotSend(nghttp2_session* session, const nghttp2_frame* f, int, void*) {
  // A reply header the session could not send (larger than its header block limit): the
  // stream cannot go on.
  if (f->hd.type == NGHTTP2_HEADERS) {
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, f->hd.stream_id, NGHTTP2_INTERNAL_ERROR);
  }
  return 0;
}

ssize_t Session::ReadReply(nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                           nghttp2_data_source* src, void* self) {
  auto* s = static_cast<Session*>(self);
  auto* st = static_cast<Stream*>(src->ptr);
  std::unique_lock<std::mutex> lock(s->sh_->mu);
  size_t avail = st->out.size() - st->out_pos;
  size_t n = std::min(len, avail);
  if (n > 0) {
    std::memcpy(buf, st->out.data() + st->out_pos, n);
    st->out_pos += n;
    if (st->out_pos == st->out.size()) {
      st->out.clear();
      st->out_pos = 0;
    }
    // A handler waiting for send space waits for the low-water mark.
    if (avail > kStreamSendLowWater && avail - n <= kStreamSendLowWater) {
      lock.unlock();
      st->cv.notify_all();
      return static_cast<ssize_t>(n);
    }
  }
  if (st->out_pos == st->out.size() && st->out_end) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
  } else if (n == 0) {
    st->deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(n);
}

void Session::RequestReady(const std::shared_ptr<Stream>& st, bool ends) {
  if (ends) EndOfBody(st);
  if (st->too_large) {
    Canned(st, 431, "431 Request Header Fields Too Large");
    return;
  }
  http::Request& r = *st->req;
  std::string_view path = st->target;
  if (size_t q = path.find('?'); q != std::string_view::npos) {
    r.RawQuery = std::string(path.substr(q + 1));
    path = path.substr(0, q);
  }
  auto decoded = url::PathUnescape(path);
  if (!decoded) {
    Canned(st, 400, "400 Bad Request");
    return;
  }
  r.Path = std::move(*decoded);
  r.Proto = "HTTP/2.0";
  r.RemoteAddr = conn_->RemoteAddr();
  r.TLS = true;
  if (!st->cookies.empty()) {
    std::string joined = st->cookies[0];
    for (size_t i = 1; i < st->cookies.size(); ++i) joined.append("; ").append(st->cookies[i]);
    r.Headers.Add("Cookie", joined);
    st->cookies.clear();
  }
  if (ends) {
    r.ContentLength = 0;
  } else if (std::string cl = r.Headers.Get("Content-Length"); !cl.empty() && cl.size() <= 18) {
    // nghttp2 has checked that it is a number the DATA frames will match.
    r.ContentLength = 0;
    for (char c : cl) r.ContentLength = r.ContentLength * 10 + (c - '0');
  }
  st->content_length = r.ContentLength;
  std::string expect = r.Headers.Get("Expect");
  if (!ends && strcasecmp(expect.c_str(), "100-continue") == 0) {
    std::lock_guard<std::mutex> lock(sh_->mu);
    st->expect_continue = true;
  }
  if (running_ >= kMaxConcurrentStreams) {
    waiting_.push_back(st);
    return;
  }
  Start(st);
}

void Session::Start(const std::shared_ptr<Stream>& st) {
  std::shared_ptr<http::Request> req(std::move(st->req));
  auto body = std::make_shared<RequestBody>(sh_, st);
  req->Body = body;
  const bool head = req->Method == "HEAD";
  platform::Error err = workers_->Run(
      [sh = sh_, st, h = handler_, req, body, head] {
        StreamWriter w(sh, st, head);
        bool ok = true;
        try {
          (*h)(w, *req);
        } catch (const std::exception& e) {
          Logf("http2: panic serving {}: {}", req->RemoteAddr, e.what());
          ok = false;
        } catch (...) {
          Logf("http2: panic serving {}: unknown exception", req->RemoteAddr);
          ok = false;
        }
        body->Invalidate();
        if (ok) {
          w.Finish();
        } else {
          w.Abort();
        }
      });
  if (err) {
    Logf("http2: cannot serve {}: {}", conn_->RemoteAddr(), err.message());
    nghttp2_submit_rst_stream(s_, NGHTTP2_FLAG_NONE, st->id, NGHTTP2_REFUSED_STREAM);
    return;
  }
  st->counted = true;
  ++running_;
}

void Session::Canned(const std::shared_ptr<Stream>& st, int status, std::string_view text) {
  st->req.reset();
  st->discard = true;
  st->settled = true;
  {
    std::lock_guard<std::mutex> lock(sh_->mu);
    st->out.assign(text);
    st->out_end = true;
    st->handler_done = true;
  }
  Consume(*st, st->unconsumed);
  Submit(st,
         {{":status", std::to_string(status)},
          {"content-type", "text/plain; charset=utf-8"},
          {"content-length", std::to_string(text.size())},
          {"date", std::string(http::DateText())}},
         false);
}

void Session::Submit(const std::shared_ptr<Stream>& st, std::vector<std::pair<std::string, std::string>> head,
                     bool ends) {
  std::vector<nghttp2_nv> nva;
  nva.reserve(head.size());
  for (const auto& [k, v] : head) nva.push_back(Field(k, v));
  nghttp2_data_provider dp{};
  dp.source.ptr = st.get();
  dp.read_callback = &Session::ReadReply;
  st->submitted = true;
  if (nghttp2_submit_response(s_, st->id, nva.data(), nva.size(), ends ? nullptr : &dp) != 0) {
    nghttp2_submit_rst_stream(s_, NGHTTP2_FLAG_NONE, st->id, NGHTTP2_INTERNAL_ERROR);
  }
}

void Session::Consume(Stream& st, size_t n) {
  if (n == 0 || st.closed) return;
  n = std::min(n, st.unconsumed);
  nghttp2_session_consume(s_, st.id, n);
  st.unconsumed -= n;
}

void Session::HandleEvents() {
  for (const auto& st : sh_->Take()) {
    size_t read;
    bool cont, head_ready, head_ends, done, aborted;
    std::vector<std::pair<std::string, std::string>> head;
    size_t unread = 0;
    {
      std::lock_guard<std::mutex> lock(sh_->mu);
      read = std::exchange(st->read_unreported, 0);
      sh_->read_unreported -= read;
      cont = st->continue_wanted;
      head_ready = std::exchange(st->head_ready, false);
      head_ends = st->head_ends;
      if (head_ready) head.swap(st->head);
      done = st->handler_done;
      aborted = st->aborted;
      if (done && !st->settled) {
        // Nobody reads the rest of the body.
        unread = st->in.size() - st->in_pos;
        std::string().swap(st->in);
        st->in_pos = 0;
      }
    }
    if (done && !st->settled) {
      st->settled = true;
      st->discard = true;
      if (st->counted) {
        st->counted = false;
        --running_;
        while (running_ < kMaxConcurrentStreams && !waiting_.empty()) {
          auto next = waiting_.front();
          waiting_.pop_front();
          Start(next);
        }
      }
    }
    if (st->closed) continue;
    Consume(*st, read + unread);
    if (cont && !st->continue_sent && !st->submitted) {
      st->continue_sent = true;
      static const std::string status = ":status", hundred = "100";
      nghttp2_nv nv = Field(status, hundred);
      nghttp2_submit_headers(s_, NGHTTP2_FLAG_NONE, st->id, nullptr, &nv, 1, nullptr);
    }
    if (aborted) {
      nghttp2_submit_rst_stream(s_, NGHTTP2_FLAG_NONE, st->id, NGHTTP2_INTERNAL_ERROR);
      continue;
    }
    if (head_ready && !st->submitted) {
      Submit(st, std::move(head), head_ends);
    } else if (st->deferred) {
      st->deferred = false;
      nghttp2_session_resume_data(s_, st->id);
    }
  }
}

bool Session::Send() {
  // Output first: the send callback refuses frames while kOutCap bytes wait, and once they are
  // on the wire the session may have more to say, which nothing else would wake the loop for.
  for (;;) {
    if (!FlushOut()) return false;
    if (!out_.empty()) return true;  // the socket is full: the loop polls for POLLOUT
    const uint64_t before = produced_;
    if (nghttp2_session_send(s_) != 0) return false;
    if (produced_ == before) return true;
  }
}

bool Session::FlushOut() {
  write_want_ = tls::Conn::Want::kNothing;
  while (out_pos_ < out_.size()) {
    auto step = conn_->TryWrite(std::string_view(out_).substr(out_pos_));
    if (step.err) return false;
    if (step.n == 0) {
      write_want_ = step.want;
      // SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER lets the retry start at a new address.
      if (out_pos_ >= out_.size() / 2) {
        out_.erase(0, out_pos_);
        out_pos_ = 0;
      }
      return true;
    }
    out_pos_ += step.n;
  }
  out_.clear();
  out_pos_ = 0;
  return true;
}

void Session::WakeFed() {
  if (fed_.empty()) return;
  // `fed` is the connection thread's own; the bytes were appended under the lock.
  for (auto& st : fed_) {
    st->fed = false;
    st->cv.notify_all();
  }
  fed_.clear();
}

bool Session::ReadIn() {
  bool ok = ReadTurn();
  WakeFed();
  return ok;
}

bool Session::ReadTurn() {
  char buf[kReadChunk];
  read_want_ = tls::Conn::Want::kRead;
  more_to_read_ = true;
  for (int i = 0; i < kReadsPerTurn; ++i) {
    auto step = conn_->TryRead(std::span<char>(buf, sizeof buf));
    if (step.err) return false;
    if (step.n == 0) {
      read_want_ = step.want;
      more_to_read_ = false;
      return true;
    }
    ssize_t rv = nghttp2_session_mem_recv(s_, reinterpret_cast<const uint8_t*>(buf), step.n);
    if (rv < 0) {
      // The session has queued its GOAWAY where the protocol calls for one; send it and end.
      (void)Send();
      return false;
    }
    if (out_.size() - out_pos_ >= kOutCap) return true;
  }
  return true;
}

bool Session::Init() {
  nghttp2_session_callbacks* cb;
  if (nghttp2_session_callbacks_new(&cb) != 0) return false;
  nghttp2_session_callbacks_set_send_callback(cb, &Session::OnSend);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &Session::OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cb, &Session::OnHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &Session::OnFrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &Session::OnDataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, &Session::OnStreamClose);
  nghttp2_session_callbacks_set_on_frame_send_callback(cb, &Session::OnFrameSend);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(cb, &Session::OnFrameNotSend);
  nghttp2_option* opt;
  if (nghttp2_option_new(&opt) != 0) {
    nghttp2_session_callbacks_del(cb);
    return false;
  }
  nghttp2_option_set_no_auto_window_update(opt, 1);
  int rv = nghttp2_session_server_new2(&s_, cb, this, opt);
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cb);
  if (rv != 0) return false;
  nghttp2_settings_entry iv[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(std::min<size_t>(opts_.MaxHeaderBytes, UINT32_MAX))},
  };
  if (nghttp2_submit_settings(s_, NGHTTP2_FLAG_NONE, iv, sizeof iv / sizeof iv[0]) != 0) return false;
  return nghttp2_session_set_local_window_size(s_, NGHTTP2_FLAG_NONE, 0, kConnWindow) == 0;
}

void Session::Fail(const platform::Error& err) {
  std::lock_guard<std::mutex> lock(sh_->mu);
  for (auto& [id, st] : streams_) {
    if (!st->err) st->err = err;
    st->cv.notify_all();
  }
}

void Session::Run() {
  if (!Init()) {
    Log("http2: cannot create session");
    return;
  }
  for (;;) {
    HandleEvents();
    if (!Send()) break;
    if (!nghttp2_session_want_read(s_) && !nghttp2_session_want_write(s_) && out_.empty()) break;

    const bool can_read = nghttp2_session_want_read(s_) && out_.size() - out_pos_ < kOutCap;
    bool readable = can_read && (more_to_read_ || conn_->Pending());
    if (!readable) {
      short ev = 0;
      if (can_read) ev |= read_want_ == tls::Conn::Want::kWrite ? POLLOUT : POLLIN;
      if (write_want_ != tls::Conn::Want::kNothing) ev |= write_want_ == tls::Conn::Want::kRead ? POLLIN : POLLOUT;
      pollfd fds[2] = {{conn_->Fd(), ev, 0}, {sh_->EventFd(), POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno != EINTR) break;
      if (rc <= 0) continue;
      if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) readable = true;
      if (fds[0].revents & POLLNVAL) break;
    }
    if (readable && !ReadIn()) break;
  }
  Fail(ErrClientDisconnected);
}

}  // namespace

void ServeConn(std::shared_ptr<tls::Conn> c, std::shared_ptr<const http::Handler> handler, Options opts) {
  // The connection's thread is detached: nothing may escape it and end the process.
  try {
    if (platform::Error err = c->SetNonBlocking()) {
      Logf("http2: connection failed: {}", err.message());
      (void)c->Close();
      return;
    }
    Session s(c, std::move(handler), opts);
    s.Run();
  } catch (const std::exception& e) {
    Logf("http2: connection failed: {}", e.what());
  }
  (void)c->Close();
}

}  // namespace korvane::platform::http2
