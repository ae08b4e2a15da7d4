// Child processes for tests: run a built program (or a system tool) and see what it did.
//
//   korvane::testing::Program run;
//   p.Args = {kBin + "/csvforge"};
//   p.StdinText = markup;
//   korvane::testing::Outcome o = korvane::testing::RunProgram(p);
//   EXPECT_EQ(o.ExitStatus, 0) << o.Err;
//
// The program is started with posix_spawn: Args[0] is a path, or a bare name looked up in PATH.
// The child gets no descriptor of the test but its three standard streams. Standard output and
// standard error are read by threads of the runner as they come, so a chatty child never
// blocks on a full pipe; each is kept up to kMaxCapture bytes (the rest is counted and
// dropped). A start that fails is reported as a test failure and gives Started == false.
// Threads: a Child belongs to the thread that started it; Out()/Err() may be called while it
// runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// The most bytes of one output stream an Outcome keeps.
inline constexpr size_t kMaxCapture = 64u << 20;

struct Program {
  // The program and its arguments. Args[0] with a "/" is a path, else a name found in PATH.
  std::vector<std::string> Args;
  // Variables set in the child's environment, over a copy of the test's own.
  std::map<std::string, std::string> Env;
  // Variables removed from the child's environment.
  std::vector<std::string> Unset;
  // Standard input: the file at this path; else StdinText through a pipe (fed by a thread, a
  // reader that stops early is fine); else the null device.
  std::string StdinFile;
  std::optional<std::string> StdinText;
  // Standard output: this descriptor (the runner does not close it), else captured in Out.
  int StdoutFd = -1;
  // Standard error goes where standard output goes (then Err stays empty).
  bool StderrToStdout = false;
  // With a captured standard output: read at most this many bytes, then close the reading end
  // (0: closed before the program can write), so the program meets a broken pipe.
  std::optional<size_t> ReadLimit;
  // Every signal at its default disposition and none blocked in the child, whatever the test
  // process ignores or blocks. Without it the child inherits what the test has (as a program
  // started by a shell that ignores SIGPIPE would).
  bool DefaultSignals = false;
};

struct Outcome {
  bool Started = false;
  std::string Out, Err;        // captured bytes (at most kMaxCapture each)
  size_t OutBytes = 0, ErrBytes = 0;  // bytes that arrived, kept or not
  int ExitStatus = -1;         // -1 when a signal ended the program (or it never ran)
  int Signal = 0;              // the signal that ended it, 0 for a normal exit
  // "exit status N", "signal N" or "not started", for failure messages.
  std::string Describe() const;
};

class Child {
 public:
  // Starts the program; Started() tells whether it runs.
  explicit Child(const Program& run);
  // Kills (SIGKILL) and reaps a child that was not waited for.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const;
  pid_t Pid() const;
  // Sends `sig` to the child; false when it cannot be sent.
  bool Signal(int sig);
  // The output captured so far.
  std::string Out() const;
  std::string Err() const;
  // Waits until the child has ended and both output streams are closed.
  Outcome Wait();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Starts the program and waits for it.
Outcome RunProgram(const Program& run);

}  // namespace korvane::testing
