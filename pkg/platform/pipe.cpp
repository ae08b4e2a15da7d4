/*
 * Passes bytes from a writing thread to a reading one without a buffer in between. Write publishes
 * a pointer to the caller's bytes in the shared PipeState and sleeps; Read copies from there,
 * moves the pointer on and wakes the writer once nothing is left. Closing either end sets done,
 * which wakes both sides, and the stored errors then decide what each one reports.
 */
#include "pkg/platform/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace korvane::platform {

const Error ErrClosedPipe = NewError("io: read/write on closed pipe");

class PipeState {
 public:
  std::mutex write_mu;  // serialises writers
  std::mutex mu;
  std::condition_variable cv;
  const char* data = nullptr;  // the pending write's remaining bytes
  size_t len = 0;
  bool done = false;
  Error rerr, werr;  // the first close error of each end

  Error ReadCloseError() const {
    if (!rerr && werr) return werr;
    return ErrClosedPipe;
  }
  Error WriteCloseError() const {
    if (!werr && rerr) return rerr;
    return ErrClosedPipe;
  }
  void CloseRead(Error err) {
    std::lock_guard lk(mu);
    if (!rerr) rerr = err ? err : ErrClosedPipe;
    done = true;
    cv.notify_all();
  }
  void CloseWrite(Error err) {
    std::lock_guard lk(mu);
    if (!werr) werr = err ? err : ErrEOF;
    done = true;
    cv.notify_all();
  }
};

PipeReader::~PipeReader() { s_->CloseRead({}); }

IOResult PipeReader::Read(std::span<char> p) {
  std::unique_lock lk(s_->mu);
  s_->cv.wait(lk, [&] { return s_->done || s_->len > 0; });
  // Checked before the data: a finished Write has left none behind, and one cut short by a close
  // reports its own partial count.
  if (s_->done) return {0, s_->ReadCloseError()};
  size_t n = std::min(p.size(), s_->len);
  std::memcpy(p.data(), s_->data, n);
  s_->data += n;
  s_->len -= n;
  if (s_->len == 0) s_->cv.notify_all();
  return {n, {}};
}

Error PipeReader::Close() { return CloseWithError({}); }
Error PipeReader::CloseWithError(Error err) {
  s_->CloseRead(std::move(err));
  return {};
}

// A writer dropped without Close must not look like a complete stream to the reader.
PipeWriter::~PipeWriter() { s_->CloseWrite(ErrClosedPipe); }

IOResult PipeWriter::Write(std::string_view p) {
  // Held for the whole call, so that a second writer cannot replace data and len while this one
  // waits; taken before mu.
  std::lock_guard wl(s_->write_mu);
  std::unique_lock lk(s_->mu);
  if (s_->done) return {0, s_->WriteCloseError()};
  if (p.empty()) return {0, {}};
  s_->data = p.data();
  s_->len = p.size();
  s_->cv.notify_all();
  s_->cv.wait(lk, [&] { return s_->done || s_->len == 0; });
  size_t taken = p.size() - s_->len;
  bool complete = s_->len == 0;
  // The bytes belong to the caller and may vanish after the return, so no pointer to them is kept.
  s_->data = nullptr;
  s_->len = 0;
  if (!complete) return {taken, s_->WriteCloseError()};
  return {taken, {}};
}

Error PipeWriter::Close() { return CloseWithError({}); }
Error PipeWriter::CloseWithError(Error err) {
  s_->CloseWrite(std::move(err));
  return {};
}

PipeEnds NewPipe() {
  auto s = std::make_shared<PipeState>();
  return {std::make_shared<PipeReader>(s), std::make_shared<PipeWriter>(s)};
}

}  // namespace korvane::platform
