// Internal to the HTTP/1.1 server: what its connection loop (server.cpp) and its reply writer
// (response.cpp) share. Nothing outside this module's own files and tests includes it.
//
// Response is the HTTP/1.1 reply writer that the server hands to a handler; the rules of the
// reply are the reply core's (reply.h), the framing is its own. Body bytes collect in a buffer of kReplyBufferSize bytes. When the handler finishes before the
// buffer fills, the reply carries a Content-Length; otherwise the header goes out at the first
// overflow or Flush, with "Transfer-Encoding: chunked" unless the handler declared a length.
// A missing Content-Type is sniffed from the first bytes. Writes larger than the buffer go to
// the socket at once, so a slow client holds the handler back instead of memory filling up.
//
// Threads: one response belongs to the connection's thread alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/platform/http/http.h"
#include "pkg/platform/http/reply.h"
#include "pkg/platform/net/conn.h"

namespace korvane::platform::http {

inline constexpr size_t kReplyBufferSize = 4096;
// Unread request body up to this size is read and dropped after the handler, keeping the
// connection; a longer one closes it.
inline constexpr int64_t kMaxPostHandlerRead = 256 * 1024;

// What the request body reader and the reply writer of one exchange share.
struct Exchange {
  bool expect_continue = false;  // the client waits for "100 Continue" before sending the body
  bool continue_sent = false;
  bool header_sent = false;      // the reply header is on the wire (too late for 100 Continue)
  bool body_done = false;        // the request body was read to its end (or there was none)
  bool body_broken = false;      // reading the body failed: the connection cannot serve more
  int64_t body_remaining = -1;   // unread bytes of a Content-Length body; -1 when chunked
};

class Response final : public ResponseWriter {
 public:
  // REQUIRES: conn and x outlive the response.
  Response(net::Conn& conn, Exchange& x, bool head, int proto_minor, bool keep_alive);

  http::Header& Header() override { return core_.Header(); }
  void WriteHeader(int code) override;
  IOResult Write(std::string_view p) override;
  bool CanFlush() const override { return true; }
  void Flush() override;
  Result<std::shared_ptr<ReadWriteCloser>> Hijack() override;

  // Installed by the server: hands the connection over (with the bytes already read from it).
  void SetHijacker(std::function<Result<std::shared_ptr<ReadWriteCloser>>()> f) { hijacker_ = std::move(f); }
  bool Hijacked() const { return hijacked_; }

  // Completes the reply after the handler returned. True when the connection may carry
  // another request.
  [[nodiscard]] bool Finish();

 private:
  void SendHeader(bool done, std::string_view a, std::string_view b);
  // Sends the header if due, then buf_ and `extra` as body bytes.
  bool SendBody(std::string_view extra);
  bool FlushOut(std::string_view extra = {});

  net::Conn& conn_;
  Exchange& x_;
  ReplyCore core_;
  int proto_minor_;
  bool keep_alive_;

  bool header_sent_ = false;
  bool chunked_ = false;
  bool close_after_ = false;
  bool hijacked_ = false;
  int64_t content_length_ = -1;  // the length sent: declared by the handler, or computed at the end
  std::string buf_;              // body bytes not yet sent
  std::string out_;              // wire bytes not yet sent
  Error err_;                    // sticky write error
  std::function<Result<std::shared_ptr<ReadWriteCloser>>()> hijacker_;
};

}  // namespace korvane::platform::http
