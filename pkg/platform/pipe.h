// The synchronous in-memory pipe (Go's io.Pipe).
//
// A Write hands its bytes to readers directly and returns only when readers have taken all of
// them; the pipe stores nothing of its own, so the reader's pace drives the writer. Writes are
// serialised; reads take what one pending write offers.
//
// Closing: PipeWriter::Close makes readers see ErrEOF after the last byte; CloseWithError(e)
// makes them see e. PipeReader::Close makes every write, a waiting one included, fail with
// ErrClosedPipe ("io: read/write on closed pipe"); CloseWithError(e) makes them fail with e.
// Reading from a closed reader, or writing to a closed writer, fails with ErrClosedPipe. The first
// close of each end decides its error; later closes change nothing and return no error.
//
// Both ends are thread-safe and are held by shared_ptr, so detached threads can own them.
#pragma once

#include <memory>

#include "pkg/platform/io.h"

namespace korvane::platform {

extern const Error ErrClosedPipe;

class PipeState;

class PipeReader : public ReadCloser {
 public:
  explicit PipeReader(std::shared_ptr<PipeState> s) : s_(std::move(s)) {}
  ~PipeReader() override;
  IOResult Read(std::span<char> p) override;
  Error Close() override;
  Error CloseWithError(Error err);

 private:
  std::shared_ptr<PipeState> s_;
};

class PipeWriter : public WriteCloser {
 public:
  explicit PipeWriter(std::shared_ptr<PipeState> s) : s_(std::move(s)) {}
  ~PipeWriter() override;
  IOResult Write(std::string_view p) override;
  Error Close() override;
  Error CloseWithError(Error err);

 private:
  std::shared_ptr<PipeState> s_;
};

struct PipeEnds {
  std::shared_ptr<PipeReader> r;
  std::shared_ptr<PipeWriter> w;
};

PipeEnds NewPipe();

}  // namespace korvane::platform
