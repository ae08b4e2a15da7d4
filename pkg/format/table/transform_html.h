// The "html" output: turns table markup into an HTML fragment that a page can embed, reading
// the markup's HTML tokens directly (not the table events) and copying most of them byte for
// byte: a heading per page, the tables with fixed presentation classes, a notice for pages
// without tables. `exception` and `truncated` elements end the output with the error types
// below; so does any start tag the markup does not define.
//
// Threads: TransformHTMLPipeForOutput starts one detached thread per conversion, which owns the
// writing end of an in-memory pipe and reads the input; the caller reads the returned stream
// and closes it exactly once. There is no buffer between the two: the reader's pace drives the
// thread and, through its reads, the producer of the markup. Closing the stream closes the
// pipe's reading end and the input, so the thread's next write or read fails and it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/platform/error.h"
#include "pkg/platform/html/tokenizer.h"
#include "pkg/platform/io.h"
#include "pkg/platform/pipe.h"

namespace korvane::format::table {

// A function used as a closable object: Close calls it and returns its result.
using closeFunc = platform::CloseFunc;

class ErrTruncated : public platform::ErrorValue {
 public:
  std::string message() const override { return "korvane-html got more pages than requested"; }
  std::string_view type_name() const override { return "table.ErrTruncated"; }
};

class ErrKorvaneHTMLException : public platform::ErrorValue {
 public:
  explicit ErrKorvaneHTMLException(std::string exception) : Exception(std::move(exception)) {}
  std::string message() const override;
  std::string_view type_name() const override { return "table.ErrKorvaneHTMLException"; }
  const std::string Exception;
};

class ErrUnexpectedTag : public platform::ErrorValue {
 public:
  explicit ErrUnexpectedTag(std::string tag) : Tag(std::move(tag)) {}
  std::string message() const override;
  std::string_view type_name() const override { return "table.ErrUnexpectedTag"; }
  const std::string Tag;  // the lower-cased name of the start tag
};

class ErrPDFEncrypted : public platform::ErrorValue {
 public:
  std::string message() const override { return "PDF encrypted"; }
  std::string_view type_name() const override { return "table.ErrPDFEncrypted"; }
};

class ErrPDFDamaged : public platform::ErrorValue {
 public:
  std::string message() const override { return "PDF damaged"; }
  std::string_view type_name() const override { return "table.ErrPDFDamaged"; }
};

// The block written after a page without tables (199 bytes).
extern const std::string_view kNoTablesNotice;

// Starts the conversion thread and returns at once the stream of the fragment. Never fails
// itself: the conversion's failure is the read error of the stream, after everything before it.
std::shared_ptr<platform::ReadCloser> TransformHTMLPipeForOutput(std::shared_ptr<platform::ReadCloser> r);

// Reads markup from r and writes the fragment into w; always ends by closing w, normally at the
// end of the input or with the error that stopped it. Never closes r.
void TransformHTML(const std::shared_ptr<platform::PipeWriter>& w, platform::Reader& r);

// The error an `exception` start tag (given by its attributes) stands for.
platform::Error exceptionTagToError(const std::vector<platform::html::Attribute>& attrs);

}  // namespace korvane::format::table
