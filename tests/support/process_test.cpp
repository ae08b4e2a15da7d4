#include "tests/support/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace korvane::testing {
namespace {

Program Shell(const std::string& script) {
  Program r;
  r.Args = {"/bin/sh", "-c", script};
  return r;
}

TEST(RunProgram, StreamsStatusAndEnvironment) {
  ScratchDir dir;
  std::string big(1 << 20, 'x');
  int stray = ::open("/dev/null", O_RDONLY);  // without close-on-exec: the child must not get it
  struct Case {
    const char* name;
    Program run;
    std::string out, err;
    int status;
  };
  Case cases[] = {
      {"both streams and the status", Shell("printf out; printf err >&2; exit 3"), "out", "err", 3},
      {"standard error joined to output", Shell("printf a; printf b >&2; printf c"), "abc", "", 0},
      {"environment set and unset", Shell("printf '%s-%s' \"$KORVANE_X\" \"${HOME-unset}\""), "1-unset", "", 0},
      {"input through a pipe", {}, big, "", 0},
      {"input from a file", {}, "from file", "", 0},
      {"no input: the null device", Shell("wc -c"), "0\n", "", 0},
      {"none of the test's descriptors", Shell("test -e /proc/$$/fd/" + std::to_string(stray) + " || echo closed"),
       "closed\n", "", 0},
      {"a program found in PATH", {}, "found\n", "", 0},
  };
  cases[1].run.StderrToStdout = true;
  cases[2].run.Env = {{"KORVANE_X", "1"}};
  cases[2].run.Unset = {"HOME"};
  cases[3].run.Args = {"/bin/cat"};
  cases[3].run.StdinText = big;
  cases[4].run.Args = {"/bin/cat"};
  cases[4].run.StdinFile = dir.File("in", "from file");
  cases[7].run.Args = {"echo", "found"};
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.run);
    EXPECT_EQ(o.Describe(), "exit status " + std::to_string(c.status)) << c.name;
    EXPECT_EQ(o.Out, c.out) << c.name;
    EXPECT_EQ(o.Err, c.err) << c.name;
  }
  ::close(stray);
}

TEST(RunProgram, ReadLimitAndSignalDispositions) {
  // The test process ignores SIGPIPE, as the service does: a child inherits that unless it
  // asks for default dispositions.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  for (size_t limit : {size_t{0}, size_t{4096}}) {
    Program r;
    r.Args = {"yes"};
    r.ReadLimit = limit;
    r.DefaultSignals = true;
    Outcome o = RunProgram(r);
    EXPECT_EQ(o.Signal, SIGPIPE) << limit << ": " << o.Describe();
    EXPECT_EQ(o.Out.size(), limit);
    r.DefaultSignals = false;
    o = RunProgram(r);
    EXPECT_EQ(o.Describe(), "exit status 1") << limit;  // yes sees EPIPE and ends
  }
  std::signal(SIGPIPE, old);
}

TEST(Child, RunsUntilSignalled) {
  Child c(Shell("echo ready; exec sleep 100"));
  ASSERT_TRUE(c.Started());
  while (c.Out().empty()) ::usleep(1000);
  EXPECT_TRUE(c.Signal(SIGTERM));
  Outcome o = c.Wait();
  EXPECT_EQ(o.Signal, SIGTERM);
  EXPECT_EQ(o.Out, "ready\n");
}

TEST(Child, MissingProgramIsATestFailure) {
  EXPECT_NONFATAL_FAILURE(
      {
        Program r;
        r.Args = {"korvane-no-such-program"};
        EXPECT_FALSE(RunProgram(r).Started);
      },
      "cannot start korvane-no-such-program");
}

}  // namespace
}  // namespace korvane::testing
