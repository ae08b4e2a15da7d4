/*
 * Turns a handler's calls into the bytes of one HTTP/1.x reply. Write passes each piece through
 * the reply core and gathers it in buf_; when the buffer would overflow, or on Flush, SendBody
 * puts header and framing into out_ and FlushOut writes them. The header is built once and late,
 * so a reply that fits the buffer can get its exact length from Finish. Finish comes last and
 * tells whether the connection can serve another request. The first write error stays in err_ and
 * stops later output.
 */
#include "pkg/platform/http/server_internal.h"

#include <cctype>

#include "pkg/platform/log.h"

namespace korvane::platform::http {

namespace {

// A field value with line breaks made harmless, so no handler value can add header lines.
void AppendField(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.append(": ");
  size_t start = out.size();
  out.append(value);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out.append("\r\n");
}

// token must be in lower case, as only the items are lowered. "keep-alive, Close" has "close";
// "closed" does not match, since the sizes differ.
bool HasToken(std::string_view value, std::string_view token) {
  // Comma-separated, case-insensitive.
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    std::string_view item = value.substr(pos, comma == std::string_view::npos ? value.npos : comma - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.size() == token.size()) {
      bool same = true;
      for (size_t i = 0; i < item.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(item[i])) == token[i];
      }
      if (same) return true;
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

Response::Response(net::Conn& conn, Exchange& x, bool head, int proto_minor, bool keep_alive)
    : conn_(conn), x_(x), core_(head), proto_minor_(proto_minor), keep_alive_(keep_alive) {}

void Response::WriteHeader(int code) {
  if (hijacked_) {
    Log("http: response.WriteHeader on hijacked connection");
    return;
  }
  (void)core_.WriteHeader(code);
}

IOResult Response::Write(std::string_view p) {
  if (hijacked_) return {0, ErrHijacked};
  // The core comes before err_, so the status is fixed and the bytes are counted even when the
  // connection has already failed.
  if (Error err = core_.AcceptBody(p.size())) return {0, err};
  if (err_) return {0, err_};
  if (buf_.size() + p.size() <= kReplyBufferSize) {
    buf_.append(p);
    return {p.size(), {}};
  }
  // p is not copied: it goes out directly behind the buffered bytes, as one piece with them.
  if (!SendBody(p)) return {0, err_};
  return {p.size(), {}};
}

void Response::Flush() {
  if (hijacked_) return;
  if (!core_.WroteHeader()) WriteHeader(200);
  // With an empty buffer SendBody only leaves the header in out_, and after a chunk it leaves the
  // closing line break there. FlushOut pushes out either.
  if (!SendBody({})) return;
  (void)FlushOut();
}

Result<std::shared_ptr<ReadWriteCloser>> Response::Hijack() {
  if (hijacked_) return ErrHijacked;
  if (!hijacker_) return ResponseWriter::Hijack();
  auto c = hijacker_();
  // Set only on success, so after a failed takeover the handler can still reply normally.
  if (c) hijacked_ = true;
  return c;
}

// Appends status line and fields to out_ and decides the framing. a and b are the body bytes known
// so far; done means that a is the whole body.
void Response::SendHeader(bool done, std::string_view a, std::string_view b) {
  header_sent_ = true;
  x_.header_sent = true;
  const int status = core_.Status();
  const http::Header& sent = core_.Sent();
  const bool head = core_.Head();
  const bool body_ok = BodyAllowedForStatus(status);
  content_length_ = core_.DeclaredLength();
  if (HasToken(sent.Get("Connection"), "close") || !keep_alive_) close_after_ = true;
  // The client waits for 100 Continue that will never come, or a long body is still unread:
  // the connection cannot be reused without reading what the handler did not want.
  if (x_.expect_continue && !x_.continue_sent && !x_.body_done) close_after_ = true;
  if (done && !x_.body_done && x_.body_remaining > kMaxPostHandlerRead) close_after_ = true;

  std::string_view text = StatusText(status);
  out_.append("HTTP/1.1 ");
  out_.append(std::to_string(status));
  out_.push_back(' ');
  if (text.empty()) {
    out_.append("status code ");
    out_.append(std::to_string(status));
  } else {
    out_.append(text);
  }
  out_.append("\r\n");

  std::string extra_length;
  if (body_ok && content_length_ == -1) {
    // A finished body of 5 bytes gets Content-Length: 5. A HEAD handler that wrote nothing gets no
    // length, because 0 would be a claim about the body a GET returns.
    if (done && !(head && a.empty())) {
      content_length_ = static_cast<int64_t>(a.size());
      extra_length = std::to_string(content_length_);
    } else if (!head) {
      if (proto_minor_ >= 1) {
        chunked_ = true;
      } else {
        close_after_ = true;  // HTTP/1.0 without a length: the end of the body is the close
      }
    }
  }
  for (const auto& [k, v] : sent.Fields()) {
    if (!FieldSentWithStatus(status, k)) continue;
    AppendField(out_, k, v);
  }
  if (!sent.Has("Date")) AppendField(out_, "Date", DateText());
  // Sniffs buffered and new bytes together, so the type does not depend on how the handler split
  // its writes.
  if (std::string type = core_.SniffedType(a, b); !type.empty()) AppendField(out_, "Content-Type", type);
  if (!extra_length.empty()) AppendField(out_, "Content-Length", extra_length);
  if (chunked_) out_.append("Transfer-Encoding: chunked\r\n");
  if (close_after_) {
    if (!sent.Has("Connection")) out_.append("Connection: close\r\n");
  } else if (proto_minor_ == 0 && !sent.Has("Connection")) {
    out_.append("Connection: keep-alive\r\n");
  }
  out_.append("\r\n");
}

bool Response::SendBody(std::string_view extra) {
  if (err_) return false;
  if (!header_sent_) SendHeader(false, buf_, extra);
  size_t n = buf_.size() + extra.size();
  // HEAD sends no body bytes. An empty piece must not become a chunk either, since a chunk of size
  // 0 ends the body.
  if (core_.Head() || n == 0) {
    buf_.clear();
    return true;
  }
  if (chunked_) {
    // One chunk covers both parts: 10 buffered and 16 new bytes give the size line "1a".
    out_.append(fmt::format("{:x}\r\n", n));
  }
  out_.append(buf_);
  buf_.clear();
  if (!FlushOut(extra)) return false;
  // This line break waits in out_ and leaves with the next output, which saves a write.
  if (chunked_) out_.append("\r\n");
  return true;
}

bool Response::FlushOut(std::string_view extra) {
  if (err_) return false;
  if (out_.empty() && extra.empty()) return true;
  IOResult r = conn_.Write2(out_, extra);
  // Cleared on failure too: part of it may have gone out, so it must not be sent again.
  out_.clear();
  if (r.err) {
    err_ = r.err;
    return false;
  }
  return true;
}

bool Response::Finish() {
  if (hijacked_) return false;
  if (!core_.WroteHeader()) WriteHeader(200);
  // Nothing has gone out yet, so buf_ is the whole body and its length can be sent.
  if (!header_sent_) SendHeader(true, buf_, {});
  if (core_.SendsBody() && !buf_.empty()) {
    if (chunked_) out_.append(fmt::format("{:x}\r\n", buf_.size()));
    out_.append(buf_);
    if (chunked_) out_.append("\r\n");
  }
  buf_.clear();
  // The zero chunk ends the body. chunked_ is set only for a reply that sends a body, so HEAD, 204
  // and 304 never get here.
  if (chunked_) out_.append("0\r\n\r\n");
  (void)FlushOut();
  // A body shorter than the declared length leaves the client waiting for more bytes.
  if (core_.SendsBody() && core_.MissesDeclaredLength()) close_after_ = true;
  return !err_ && !close_after_;
}

}  // namespace korvane::platform::http
