// The bridge to xlsxforge: the converters of the two XLSX formats run xlsxforge as a child
// process with the table markup on its standard input and return its standard output, the
// workbook, as their stream.
//
// Ownership: the returned stream owns the child and the markup input. Its Close kills and reaps
// the child and then closes the input, which tells the producer of the markup that nobody reads
// any more. The caller reads the stream to its end or an error and closes it exactly once.
//
// Threads: a copying thread of the child-process facility is the only reader of the input.
// Read of a WaitingReader takes no lock; Close is serialised by the reader's lock, and a read
// running during Close fails once the wait has closed the output pipe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/platform/command.h"
#include "pkg/platform/error.h"
#include "pkg/platform/io.h"

namespace korvane::format::xlsx {

// "WaitingReader: double close".
extern const platform::Error errDoubleClose;

// The stream of a bridge whose child could not be started: every read and every close report
// the failure; a close also closes the markup input (its own result is dropped).
class ErrorReader : public platform::ReadCloser {
 public:
  ErrorReader(platform::Error err, std::shared_ptr<platform::ReadCloser> in) : err_(std::move(err)), in_(std::move(in)) {}
  platform::IOResult Read(std::span<char>) override { return {0, err_}; }
  platform::Error Close() override;
  // The stored failure and its text.
  const platform::Error& Err() const { return err_; }
  std::string Error() const { return err_.message(); }

 private:
  platform::Error err_;
  std::shared_ptr<platform::ReadCloser> in_;
};

// The stream of a started child: reads come from its standard output.
class WaitingReader : public platform::ReadCloser {
 public:
  // rc: reads from the child's output pipe; its Close closes the markup input.
  WaitingReader(std::unique_ptr<platform::Command> cmd, std::shared_ptr<platform::ReadCloser> rc)
      : cmd(std::move(cmd)), ReadCloser(std::move(rc)) {}
  // A reader dropped without Close is closed here, so its child never outlives it.
  ~WaitingReader() override;
  WaitingReader(const WaitingReader&) = delete;
  WaitingReader& operator=(const WaitingReader&) = delete;

  platform::IOResult Read(std::span<char> p) override { return ReadCloser->Read(p); }
  // Kills the child, waits for it and its input copy, then closes the input. Returns the wait's
  // error, else the input close's; errDoubleClose from the second call on.
  platform::Error Close() override;

 private:
  std::unique_ptr<platform::Command> cmd;  // empty once closed
  std::shared_ptr<platform::ReadCloser> ReadCloser;
  std::mutex Mutex;
};

// Starts `name` (looked up in PATH) with `args`, the markup `in` as its standard input and this
// process's standard error as its own. A WaitingReader when the child runs, else an ErrorReader.
std::shared_ptr<platform::ReadCloser> TransformVia(std::shared_ptr<platform::ReadCloser> in, const std::string& name,
                                                   std::vector<std::string> args);

// The converters of "xlsx-single" and "xlsx-multiple": xlsxforge with "single" / "multiple".
std::shared_ptr<platform::ReadCloser> FromHTMLSingleSheetSeparateProcess(std::shared_ptr<platform::ReadCloser> in);
std::shared_ptr<platform::ReadCloser> FromHTMLMultipleSheetSeparateProcess(std::shared_ptr<platform::ReadCloser> in);

}  // namespace korvane::format::xlsx
