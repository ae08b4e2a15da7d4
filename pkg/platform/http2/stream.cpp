/*
 * Carries requests and replies between handler threads and the thread that owns the connection,
 * under one mutex per connection. RequestBody::Read takes bytes from a stream's `in`; StreamWriter
 * puts the header and body into `head` and `out`. After a change the other side must see,
 * NotifyLocked queues the stream and raises an eventfd, and Take hands the queued streams over. A
 * stream's `err` ends the waits of its handler.
 */
#include "pkg/platform/http2/stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace korvane::platform::http2 {

const platform::Error ErrStreamClosed = NewError("http2: stream closed");
const platform::Error ErrClientDisconnected = NewError("client disconnected");

// Non-blocking, so the read in Take can never hang while it holds the mutex.
ConnShared::ConnShared() : efd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (efd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ConnShared::~ConnShared() { ::close(efd_); }

// The caller holds `mu`. A stream is queued once and the eventfd written once until the next Take:
// three calls for two streams leave two entries and one write.
void ConnShared::NotifyLocked(const std::shared_ptr<Stream>& s) {
  if (!s->queued) {
    s->queued = true;
    queue_.push_back(s);
  }
  if (!woken_) {
    woken_ = true;
    uint64_t one = 1;
    ssize_t rc;
    // A write lost to a signal would leave `woken_` set with nothing to wake the poller, and later
    // notifiers would skip the write too.
    do {
      rc = ::write(efd_, &one, sizeof one);
    } while (rc < 0 && errno == EINTR);
  }
}

std::vector<std::shared_ptr<Stream>> ConnShared::Take() {
  std::vector<std::shared_ptr<Stream>> out;
  std::lock_guard<std::mutex> lock(mu);
  if (!woken_) return out;
  // The counter is cleared under the lock with the flag: a notifier writes it only under the
  // lock and only while the flag is down, so no wake-up can fall between the two.
  uint64_t v;
  ssize_t rc;
  do {
    rc = ::read(efd_, &v, sizeof v);
  } while (rc < 0 && errno == EINTR);
  woken_ = false;
  out.swap(queue_);
  // Cleared under the same lock, so a change made after this point queues the stream again.
  for (auto& s : out) s->queued = false;
  return out;
}

IOResult RequestBody::Read(std::span<char> p) {
  if (!valid_.load(std::memory_order_acquire)) return {0, NewError("http: invalid Read on closed Body")};
  if (p.empty()) return {0, {}};
  Stream& st = *st_;
  std::unique_lock<std::mutex> lock(sh_->mu);
  // Asks for "100 Continue" once, and only if the handler would otherwise wait: bytes already
  // here, an end or an error make it pointless.
  if (st.expect_continue && !st.continue_wanted && st.in_pos == st.in.size() && !st.in_end && !st.err) {
    st.continue_wanted = true;
    sh_->NotifyLocked(st_);
  }
  st.cv.wait(lock, [&] { return st.in_pos < st.in.size() || st.in_end || st.err; });
  // Buffered bytes come before the end or an error. With 150 bytes buffered and the body ended,
  // reads of 100 return 100, then 50, then ErrEOF.
  if (st.in_pos < st.in.size()) {
    size_t n = std::min(p.size(), st.in.size() - st.in_pos);
    std::memcpy(p.data(), st.in.data() + st.in_pos, n);
    st.in_pos += n;
    if (st.in_pos == st.in.size()) {
      st.in.clear();
      st.in_pos = 0;
    }
    st.read_unreported += n;
    sh_->read_unreported += n;
    // Small reads are added up to spare wake-ups. The connection's own sum covers many streams
    // that each stay below their threshold.
    if (st.read_unreported >= kReportReadAt || sh_->read_unreported >= kReportConnReadAt) sh_->NotifyLocked(st_);
    return {n, {}};
  }
  if (st.in_end) return {0, ErrEOF};
  return {0, st.err};
}

namespace {

// Header fields that belong to one HTTP/1.1 connection and have no place in HTTP/2.
bool ConnectionSpecific(std::string_view key) {
  return key == "Connection" || key == "Keep-Alive" || key == "Proxy-Connection" || key == "Transfer-Encoding" ||
         key == "Upgrade";
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A field value as HTTP/2 allows it: line breaks and NUL made blanks (as over HTTP/1.1), and no
// blank at either end (a client rejects the whole reply for one).
std::string CleanValue(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = out.find_last_not_of(" \t");
  return out.substr(b, e - b + 1);
}

// A field name a client accepts: a token (RFC 9110), sent in lower case.
bool ValidName(std::string_view k) {
  if (k.empty()) return false;
  for (unsigned char c : k) {
    // The range check comes first and keeps NUL from strchr, which would match it as the string's
    // terminator.
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
  }
  return true;
}

}  // namespace

IOResult StreamWriter::Write(std::string_view p) {
  if (platform::Error e = core_.AcceptBody(p.size())) return {0, e};
  if (err_) return {0, err_};
  if (!head_sent_) {
    if (buf_.size() + p.size() <= kReplyBufferSize) {
      buf_.append(p);
      return {p.size(), {}};
    }
    // Both pieces are passed for sniffing only; the body follows below, the buffer before `p` to
    // keep the order.
    SendHead(false, buf_, p);
  }
  // Without a body to send, as for HEAD, the bytes still count as written, so the handler need not
  // care.
  if (!core_.SendsBody()) {
    buf_.clear();
    return {p.size(), {}};
  }
  if (!buf_.empty()) {
    bool ok = Push(buf_);
    buf_.clear();
    if (!ok) return {0, err_};
  }
  if (!Push(p)) return {0, err_};
  return {p.size(), {}};
}

void StreamWriter::Flush() {
  if (!core_.WroteHeader()) WriteHeader(200);
  if (!head_sent_) SendHead(false, buf_, {});
  if (core_.SendsBody() && !buf_.empty()) (void)Push(buf_);
  buf_.clear();
}

std::vector<std::pair<std::string, std::string>> StreamWriter::BuildHead(bool done, std::string_view a,
                                                                         std::string_view b) {
  head_sent_ = true;
  const int status = core_.Status();
  const http::Header& sent = core_.Sent();
  std::vector<std::pair<std::string, std::string>> head;
  head.reserve(sent.Fields().size() + 4);
  // HTTP/2 requires pseudo-fields ahead of all others.
  head.emplace_back(":status", std::to_string(status));
  for (const auto& [k, v] : sent.Fields()) {
    if (!http::FieldSentWithStatus(status, k) || ConnectionSpecific(k) || !ValidName(k)) continue;
    head.emplace_back(Lower(k), CleanValue(v));
  }
  if (!sent.Has("Date")) head.emplace_back("date", std::string(http::DateText()));
  if (std::string type = core_.SniffedType(a, b); !type.empty()) head.emplace_back("content-type", std::move(type));
  // Only a finished reply has a known length. An empty HEAD reply gets none, since the handler may
  // just have skipped the body; an empty GET reply gets 0.
  if (http::BodyAllowedForStatus(status) && core_.DeclaredLength() == -1 && done && !(core_.Head() && a.empty())) {
    head.emplace_back("content-length", std::to_string(a.size()));
  }
  return head;
}

void StreamWriter::SendHead(bool done, std::string_view a, std::string_view b) {
  auto head = BuildHead(done, a, b);
  std::lock_guard<std::mutex> lock(sh_->mu);
  if (st_->err) {
    err_ = st_->err;
    return;
  }
  st_->head = std::move(head);
  st_->head_ready = true;
  st_->head_ends = done && (a.empty() || !core_.SendsBody());
  sh_->NotifyLocked(st_);
}

bool StreamWriter::Push(std::string_view p) {
  if (err_) return false;
  Stream& st = *st_;
  std::unique_lock<std::mutex> lock(sh_->mu);
  while (!p.empty()) {
    if (st.err) {
      err_ = st.err;
      return false;
    }
    size_t pending = st.out.size() - st.out_pos;
    if (pending >= kStreamSendBuffer) {
      // Waits for the low-water mark rather than the first free byte, so the handler wakes to room
      // for a larger piece.
      st.cv.wait(lock, [&] { return st.err || st.out.size() - st.out_pos <= kStreamSendLowWater; });
      continue;
    }
    // Dropping the sent part once it is at least half moves no more bytes than were sent: at 60 of
    // 100, 40 move.
    if (st.out_pos > 0 && st.out_pos >= st.out.size() / 2) {
      st.out.erase(0, st.out_pos);
      st.out_pos = 0;
    }
    size_t take = std::min(p.size(), kStreamSendBuffer - pending);
    st.out.append(p.substr(0, take));
    p.remove_prefix(take);
    // Must come before the next wait, or nobody would drain the buffer this handler waits on.
    sh_->NotifyLocked(st_);
  }
  return true;
}

void StreamWriter::Finish() {
  if (!core_.WroteHeader()) WriteHeader(200);
  if (!head_sent_) {
    // Header, body and end in one hand-over: one wake-up of the connection's thread.
    auto head = BuildHead(true, buf_, {});
    std::lock_guard<std::mutex> lock(sh_->mu);
    st_->handler_done = true;
    st_->out_end = true;
    // After an error there is nothing to send, but the flags above still report that the handler
    // has ended.
    if (!st_->err) {
      st_->head = std::move(head);
      st_->head_ready = true;
      st_->head_ends = buf_.empty() || !core_.SendsBody();
      if (core_.SendsBody()) st_->out.append(buf_);
    }
    sh_->NotifyLocked(st_);
    return;
  }
  if (core_.SendsBody() && !buf_.empty()) (void)Push(buf_);
  buf_.clear();
  // Taken only after Push, which locks the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(sh_->mu);
  st_->out_end = true;
  st_->handler_done = true;
  sh_->NotifyLocked(st_);
}

// Leaves `out_end` alone, so a cut-off reply is not marked as complete.
void StreamWriter::Abort() {
  std::lock_guard<std::mutex> lock(sh_->mu);
  st_->aborted = true;
  st_->handler_done = true;
  sh_->NotifyLocked(st_);
}

}  // namespace korvane::platform::http2
