// Internal to the HTTP/2 server: the state of one stream that its handler's thread shares with
// the connection's thread, the request body reader and the reply writer the handler gets.
//
// Ownership and threads: the connection's thread owns the nghttp2 session and is the only one
// that calls it. A handler thread never touches the session: it changes its Stream under the
// connection's mutex (ConnShared::mu) and queues the stream with Notify, which wakes the
// connection's thread through an eventfd. Both sides hold the Stream and the ConnShared by
// shared_ptr, so a handler that outlives its stream or connection touches no freed memory;
// once the stream has ended (reset by the client, connection lost) its reads and writes fail
// at once with the stream's error.
//
// Bounds: the request body a stream buffers is bounded by the receive window the server
// grants, which grows only as the handler reads (nghttp2_session_consume); the reply bytes a
// handler may be ahead of the client are bounded by kStreamSendBuffer, beyond which Write waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pkg/platform/http/http.h"
#include "pkg/platform/http/reply.h"
#include "pkg/platform/http2/server.h"

namespace korvane::platform::http2 {

// Handler bytes held back before the reply header goes out: a reply that ends within them
// gets a Content-Length.
inline constexpr size_t kReplyBufferSize = 4096;
// Reply bytes of one stream waiting for the connection's thread. A handler that filled them
// waits until the connection has taken them down to kStreamSendLowWater, so it is woken once
// for many frames rather than for each.
inline constexpr size_t kStreamSendBuffer = 128 * 1024;
inline constexpr size_t kStreamSendLowWater = kStreamSendBuffer / 2;
// Body bytes read by handlers before the connection's thread is woken to grant more window: a
// stream's own, or those of all streams of the connection. A client that waits for window has a
// whole stream or connection window buffered or read-but-unreported; once its handlers have read
// their buffers, the read bytes have passed one of these marks.
inline constexpr size_t kReportReadAt = kStreamWindow / 8;
inline constexpr size_t kReportConnReadAt = kConnWindow / 4;

// The error of reads and writes on a stream the client reset or that ended early.
extern const platform::Error ErrStreamClosed;
// The error of reads and writes once the connection is gone.
extern const platform::Error ErrClientDisconnected;

struct Stream {
  explicit Stream(int32_t stream_id) : id(stream_id) {}
  const int32_t id;
  // Signalled (with ConnShared::mu) when body bytes arrive, send space frees up or the stream ends.
  std::condition_variable cv;

  // Guarded by ConnShared::mu.
  std::string in;               // request body received and not yet read, from in_pos on
  size_t in_pos = 0;
  bool in_end = false;          // the client ended its body
  platform::Error err;          // set once the stream has ended early
  size_t read_unreported = 0;   // body bytes read since the connection's thread last granted window
  bool expect_continue = false; // the client holds its body back until "100 Continue"
  bool continue_wanted = false; // ... and the handler has begun to read it
  bool head_ready = false;      // `head` waits to be submitted
  bool head_ends = false;       // the reply has no DATA: END_STREAM goes with the header
  std::vector<std::pair<std::string, std::string>> head;  // ":status" first, lower-case names
  std::string out;              // reply body not yet taken by the data provider, from out_pos on
  size_t out_pos = 0;
  bool out_end = false;         // the handler has finished its reply
  bool handler_done = false;
  bool aborted = false;         // the handler failed: the stream is reset
  bool queued = false;          // in ConnShared's queue

  // The connection's thread only.
  bool submitted = false;       // the reply header went to nghttp2
  bool deferred = false;        // the data provider waits for bytes
  bool continue_sent = false;
  bool closed = false;          // nghttp2 has closed the stream
  bool discard = false;         // no reader: body bytes are dropped as they come
  bool counted = false;         // counted among the running handlers
  bool settled = false;         // handler_done has been seen
  bool fed = false;             // got body bytes its handler has not been woken for
  size_t unconsumed = 0;        // received body bytes not yet returned to the windows
  size_t received = 0;          // body bytes received
  int64_t content_length = -1;  // declared by the request; -1 when unknown
  bool replied = false;         // the reply has ended while the body has not
  size_t header_bytes = 0;      // request header size, as SETTINGS_MAX_HEADER_LIST_SIZE counts
  bool too_large = false;
  std::string target;           // ":path"
  std::vector<std::string> cookies;
  std::unique_ptr<http::Request> req;
};

// What one connection's thread and its handler threads share.
class ConnShared {
 public:
  ConnShared();
  ~ConnShared();
  ConnShared(const ConnShared&) = delete;
  ConnShared& operator=(const ConnShared&) = delete;

  std::mutex mu;
  size_t read_unreported = 0;  // the sum of the streams' read_unreported; guarded by mu

  // Queues `s` for the connection's thread and wakes it. REQUIRES: mu held.
  void NotifyLocked(const std::shared_ptr<Stream>& s);
  // The queued streams; clears the wake-up. Locks mu.
  std::vector<std::shared_ptr<Stream>> Take();
  // Readable when streams are queued.
  int EventFd() const { return efd_; }

 private:
  int efd_;
  bool woken_ = false;
  std::vector<std::shared_ptr<Stream>> queue_;
};

// The request body of a stream, as its handler reads it.
class RequestBody final : public Reader {
 public:
  RequestBody(std::shared_ptr<ConnShared> sh, std::shared_ptr<Stream> st) : sh_(std::move(sh)), st_(std::move(st)) {}
  IOResult Read(std::span<char> p) override;
  // After the handler returned: later reads fail.
  void Invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  std::shared_ptr<ConnShared> sh_;
  std::shared_ptr<Stream> st_;
  std::atomic<bool> valid_{true};
};

// The reply writer of a stream: the reply rules of the core, HTTP/2 framing by the connection.
class StreamWriter final : public http::ResponseWriter {
 public:
  StreamWriter(std::shared_ptr<ConnShared> sh, std::shared_ptr<Stream> st, bool head)
      : sh_(std::move(sh)), st_(std::move(st)), core_(head) {}

  http::Header& Header() override { return core_.Header(); }
  void WriteHeader(int code) override { (void)core_.WriteHeader(code); }
  IOResult Write(std::string_view p) override;
  bool CanFlush() const override { return true; }
  void Flush() override;

  // After the handler returned: sends what is left and ends the stream.
  void Finish();
  // After the handler failed: the stream is reset.
  void Abort();

 private:
  // The reply header as it goes out; `done`: the handler has finished; `a` then `b` the first
  // body bytes.
  std::vector<std::pair<std::string, std::string>> BuildHead(bool done, std::string_view a, std::string_view b);
  // Hands the reply header to the connection.
  void SendHead(bool done, std::string_view a, std::string_view b);
  // Queues body bytes, waiting while the stream's send buffer is full. False on a stream error.
  bool Push(std::string_view p);

  std::shared_ptr<ConnShared> sh_;
  std::shared_ptr<Stream> st_;
  http::ReplyCore core_;
  bool head_sent_ = false;
  std::string buf_;      // body bytes held back before the header goes out
  platform::Error err_;  // sticky
};

}  // namespace korvane::platform::http2
