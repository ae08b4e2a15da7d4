// Streams: the small Reader / Writer / Closer interfaces every module speaks, and the copy helpers.
//
// Contracts (Go's io package):
// - Read fills at most p.size() bytes and returns how many with an error; at the end of the
//   stream it returns 0 and ErrEOF. A read may return n > 0 together with an error.
// - Write writes all of p or returns n < p.size() together with an error.
// - Close releases the stream; what a second Close does is up to the stream.
// Streams that are shared between threads are held by std::shared_ptr.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/platform/error.h"
#include "pkg/platform/result.h"

namespace korvane::platform {

struct [[nodiscard]] IOResult {
  size_t n = 0;
  Error err;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual IOResult Read(std::span<char> p) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual IOResult Write(std::string_view p) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadCloser : public Reader, public Closer {};
class WriteCloser : public Writer, public Closer {};
class ReadWriteCloser : public Reader, public Writer, public Closer {};

// The default piece size of Copy (32 KiB).
inline constexpr size_t kCopyBufferSize = 32 * 1024;

// Copies from src to dst until src ends (ErrEOF, not reported) or either side fails. Returns the
// number of bytes written and the first error, never ErrEOF.
IOResult Copy(Writer& dst, Reader& src, size_t buffer_size = kCopyBufferSize);

// Reads exactly p.size() bytes. ErrEOF when nothing was read at the end, ErrUnexpectedEOF when
// the stream ended part-way.
IOResult ReadFull(Reader& r, std::span<char> p);

// Reads until the end of the stream.
Result<std::string> ReadAll(Reader& r);

// Writes a whole string (a Writer already writes all or fails; this names the intent).
inline IOResult WriteString(Writer& w, std::string_view s) { return w.Write(s); }

// A Reader over a fixed string.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  IOResult Read(std::span<char> p) override;

 private:
  std::string s_;
  size_t pos_ = 0;
};

// A Writer that appends to a string.
class StringWriter : public Writer {
 public:
  IOResult Write(std::string_view p) override {
    s_.append(p);
    return {p.size(), {}};
  }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

// A function used as a closable object: Close calls it and returns its result (no error for an
// empty function).
class CloseFunc : public Closer {
 public:
  explicit CloseFunc(std::function<Error()> f) : f_(std::move(f)) {}
  Error Close() override { return f_ ? f_() : Error(); }

 private:
  std::function<Error()> f_;
};

// A ReadCloser made of a reader and a separate way to close it: a function, or a Closer.
class ReadCloserOf : public ReadCloser {
 public:
  ReadCloserOf(std::shared_ptr<Reader> r, std::function<Error()> close)
      : r_(std::move(r)), closer_(std::make_shared<CloseFunc>(std::move(close))) {}
  ReadCloserOf(std::shared_ptr<Reader> r, std::shared_ptr<Closer> closer)
      : r_(std::move(r)), closer_(std::move(closer)) {}
  IOResult Read(std::span<char> p) override { return r_->Read(p); }
  Error Close() override { return closer_->Close(); }

 private:
  std::shared_ptr<Reader> r_;
  std::shared_ptr<Closer> closer_;
};

}  // namespace korvane::platform
