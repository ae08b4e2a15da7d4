// Child processes (the shape of Go's os/exec).
//
// A `Command` describes one run of a program: `NewCommand` looks a bare name up in the
// directories of PATH at once (a failed lookup is remembered and reported by `Start`), the
// caller then sets the standard streams and process attributes, and `Start` runs it. Standard
// streams:
// - empty (nullptr): the null device;
// - a `File`: its descriptor is handed to the child directly;
// - any other Reader/Writer: an operating-system pipe joins the child and a copying thread
//   started by `Start`, which moves the data in pieces of at most 32 KiB. The stdin copy ends at
//   the end of the reader (the pipe is then closed, so the child sees its end of input) or when
//   the child has gone (a broken pipe is not an error). An output copy ends when the child's end
//   of the pipe is closed or a write fails; after a failed write the thread closes its reading
//   end, so the child's next write fails with a broken pipe.
// `StdoutPipe`/`StderrPipe` give the parent the reading end of a pipe instead; `Wait` closes it.
//
// `Wait` reaps the child, waits for the copying threads and closes the parent's pipe ends. Its
// error reads "exit status N", "signal: NAME" (strsignal's text, lower case, plus
// " (core dumped)"), or the first copy error when the child ended with status 0.
//
// Every descriptor made here is close-on-exec, so no child inherits another one's pipes. The
// child gets the parent's environment and working directory, an empty signal mask and the
// default disposition of SIGPIPE; `SysProcAttr->Pdeathsig` is set with prctl between fork and
// exec. The first Start installs a no-op SIGPIPE handler in this process when SIGPIPE is at its
// default, so that writes to a pipe whose child has gone fail with EPIPE instead of killing it.
//
// Threads: one thread describes, starts and waits. `Kill` may be called from any thread
// between Start and the end of Wait. The destructor of a started, unwaited Command waits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform {

// Operating-system attributes of a child process.
struct SysProcAttr {
  int Pdeathsig = 0;  // signal sent to the child when the parent dies; 0 for none
};

// `exec: "NAME": executable file not found in $PATH` and other failures before the fork.
class ExecError : public ErrorValue {
 public:
  ExecError(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}
  std::string message() const override;
  std::string_view type_name() const override { return "*exec.Error"; }

 private:
  std::string name_, text_;
};

// The outcome of a child that did not end with status 0.
class ExitError : public ErrorValue {
 public:
  explicit ExitError(int wait_status) : status_(wait_status) {}
  std::string message() const override;
  std::string_view type_name() const override { return "*exec.ExitError"; }
  // The exit status, or -1 when a signal ended the child.
  int ExitCode() const;
  // The signal that ended the child, or 0.
  int Signal() const;

 private:
  int status_;
};

// Looks a program up as Command does: a name with "/" is used as it is; otherwise the first
// regular, executable file NAME in the directories of PATH (an empty entry is ".").
Result<std::string> LookPath(const std::string& name);

// The text of a signal as Wait reports it ("killed", "broken pipe").
std::string SignalName(int sig);

class Command {
 public:
  Command(std::string name, std::vector<std::string> args);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string Path;               // the program to run (after the PATH lookup)
  std::vector<std::string> Args;  // argv, Args[0] the name as given
  std::shared_ptr<Reader> Stdin;
  std::shared_ptr<Writer> Stdout;
  std::shared_ptr<Writer> Stderr;
  std::unique_ptr<platform::SysProcAttr> SysProcAttr;

  // The reading end of a pipe that becomes the child's standard output (error). REQUIRES: not
  // started, the stream not otherwise set. Closed by Wait; reads after Wait fail.
  Result<std::shared_ptr<ReadCloser>> StdoutPipe();
  Result<std::shared_ptr<ReadCloser>> StderrPipe();

  // Starts the child. On failure every descriptor made for it is closed and nothing runs.
  Error Start();
  // REQUIRES: Start succeeded; called once.
  Error Wait();
  // Sends SIGKILL. An error when the child was never started or has been reaped.
  Error Kill();
  // The child's process id, or -1 before Start.
  pid_t Pid() const;

 private:
  struct Fd;
  Result<std::shared_ptr<ReadCloser>> parentPipe(int target);
  Result<std::shared_ptr<ReadCloser>> outputPipe(int target);
  Error nullDevice(int target);
  Error setUpStream(int target);
  void closeAll();

  Error look_err_;
  std::vector<std::unique_ptr<Fd>> close_after_start_;
  std::vector<std::shared_ptr<Closer>> close_after_wait_;
  std::vector<std::thread> threads_;
  std::vector<Error> thread_errs_;
  std::vector<std::function<Error()>> jobs_;
  int child_fd_[3] = {-1, -1, -1};  // what becomes the child's fd 0, 1, 2; -1 = not set yet

  mutable std::mutex mu_;  // guards pid_ and done_ against Kill
  pid_t pid_ = -1;
  bool done_ = false;
  bool started_ = false;
};

}  // namespace korvane::platform
