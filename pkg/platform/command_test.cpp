// Tests of child processes: lookup, streams, outcomes, kill, parent-death signal, descriptors.
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/platform/command.h"
#include "pkg/platform/file.h"
#include "pkg/platform/io.h"
#include "pkg/platform/pipe.h"
#include "tests/support/leak_check.h"

namespace korvane::platform {
namespace {

using CommandTest = korvane::testing::LeakCheckTest;

// The script is passed as one argument after -c, so its quoting and redirections are interpreted
// by sh and not by Command.
std::unique_ptr<Command> Sh(std::string script) {
  return std::make_unique<Command>("sh", std::vector<std::string>{"-c", std::move(script)});
}

TEST_F(CommandTest, OutcomeTexts) {
  struct Case {
    std::string script;
    std::string want;
  };
  // In the kill rows $$ is the shell's own process id, so the direct child itself dies of the
  // signal. Success fits the same table because Wait then returns an empty Error, whose message is
  // "<nil>".
  const Case cases[] = {
      {"exit 0", "<nil>"},
      {"exit 1", "exit status 1"},
      {"exit 3", "exit status 3"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -PIPE $$", "signal: broken pipe"},
      {"kill -TERM $$", "signal: terminated"},
  };
  for (const auto& c : cases) {
    auto cmd = Sh(c.script);
    ASSERT_FALSE(cmd->Start()) << c.script;
    EXPECT_EQ(cmd->Wait().message(), c.want) << c.script;
  }
}

TEST_F(CommandTest, ExitErrorTextsFromWaitStatus) {
  struct Case {
    int status;
    std::string want;
  };
  // These are raw Linux wait statuses: the exit code sits in bits 8 to 15, the signal in the low
  // seven bits, and 0x80 is the core-dump flag. So 2 << 8 = 512 reads as exit status 2, and
  // SIGSEGV | 0x80 = 11 + 128 = 139 as signal 11 with a core. The SIGXCPU row requires that the
  // leading acronym keeps its capitals.
  const Case cases[] = {
      {2 << 8, "exit status 2"},
      {SIGSEGV | 0x80, "signal: segmentation fault (core dumped)"},
      {SIGABRT, "signal: aborted"},
      {SIGXCPU, "signal: CPU time limit exceeded"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitError(c.status).message(), c.want);
}

TEST_F(CommandTest, NotFoundInPathIsReportedByStart) {
  Command cmd("korvane-no-such-program", {});
  EXPECT_EQ(cmd.Start().message(), "exec: \"korvane-no-such-program\": executable file not found in $PATH");
  // A name with a slash is not searched for in PATH, so this failure has the fork/exec form
  // instead of the $PATH text.
  Command abs("/nonexistent/korvane-x", {});
  EXPECT_EQ(abs.Start().message(), "fork/exec /nonexistent/korvane-x: no such file or directory");
}

TEST_F(CommandTest, LookPathOfAPath) {
  EXPECT_EQ(*LookPath("/bin/sh"), "/bin/sh");
  EXPECT_EQ(LookPath("/nonexistent/x").error().message(), "exec: \"/nonexistent/x\": no such file or directory");
  // A directory usually has execute bits too, so a check of permissions alone would accept "/".
  EXPECT_EQ(LookPath("/").error().message(), "exec: \"/\": is a directory");
}

TEST_F(CommandTest, LookupHappensWhenDescribed) {
  const char* old = std::getenv("PATH");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent", 1);
  // PATH is back to normal before Start runs, so the expected failure shows that the constructor's
  // lookup decides.
  Command missing("sh", {"-c", "exit 0"});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(missing.Start());
  Command found("sh", {"-c", "exit 0"});
  ::setenv("PATH", "/nonexistent", 1);
  // The result is kept and checked after PATH has been restored, since a failing ASSERT leaves the
  // test at once and would leave the changed PATH to later tests.
  Error err = found.Start();
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(err);
  EXPECT_FALSE(found.Wait());
}

// A writer that records the size of every piece it is given.
class PieceWriter : public Writer {
 public:
  IOResult Write(std::string_view p) override {
    sizes.push_back(p.size());
    data.append(p);
    return {p.size(), {}};
  }
  // Both fields are filled by the copying thread without a lock. Reading them is sound after Wait,
  // which has waited for that thread.
  std::vector<size_t> sizes;
  std::string data;
};

TEST_F(CommandTest, StdinAndStdoutThroughCopyingThreads) {
  // 300 KiB is more than a pipe normally holds (64 KiB on Linux), so cat would block on its output
  // unless both copies ran at the same time. At 32 KiB a piece, the output needs at least ten
  // writes.
  std::string input(300 * 1024, 'x');
  // 32768 is not a multiple of 997, so a lost or swapped full piece would shift the newlines and
  // fail the comparison.
  for (size_t i = 0; i < input.size(); i += 997) input[i] = '\n';
  auto cmd = std::make_unique<Command>("cat", std::vector<std::string>{});
  cmd->Stdin = std::make_shared<StringReader>(input);
  auto out = std::make_shared<PieceWriter>();
  cmd->Stdout = out;
  ASSERT_FALSE(cmd->Start());
  EXPECT_FALSE(cmd->Wait());
  // Wait returned only after the copy delivered everything.
  EXPECT_EQ(out->data, input);
  for (size_t s : out->sizes) EXPECT_LE(s, kCopyBufferSize);
}

TEST_F(CommandTest, StderrToWriterAndStdoutPipe) {
  auto cmd = Sh("echo out; echo err >&2; exit 4");
  auto errBuf = std::make_shared<StringWriter>();
  cmd->Stderr = errBuf;
  auto out = cmd->StdoutPipe();
  ASSERT_TRUE(out);
  ASSERT_FALSE(cmd->Start());
  // The pipe has to be read to its end before Wait, which closes this reading end. errBuf is the
  // opposite case: its copying thread may still be appending until Wait returns.
  auto all = ReadAll(**out);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "out\n");
  EXPECT_EQ(cmd->Wait().message(), "exit status 4");
  EXPECT_EQ(errBuf->str(), "err\n");
  char b[4];
  EXPECT_TRUE((*out)->Read(b).err) << "the pipe is closed by Wait";
}

TEST_F(CommandTest, ChildGoneBeforeItsInputIsNotAnError) {
  auto cmd = Sh("exit 0");
  // 1 MiB does not fit in the pipe, so the copying thread still has data left when the shell exits
  // and meets a broken pipe, which Wait must not report.
  cmd->Stdin = std::make_shared<StringReader>(std::string(1 << 20, 'y'));
  ASSERT_FALSE(cmd->Start());
  EXPECT_FALSE(cmd->Wait());
}

// Fails at the first call with an error other than ErrEOF, so the stdin copy ends as a failure and
// not as a normal end of input.
class FailingReader : public Reader {
 public:
  IOResult Read(std::span<char>) override { return {0, NewError("input broke")}; }
};

class FailingWriter : public Writer {
 public:
  IOResult Write(std::string_view) override { return {0, NewError("output broke")}; }
};

TEST_F(CommandTest, CopyErrorsAfterStatusZero) {
  // cat exits with 0 once its input is closed, so the failed copy still has to close the pipe;
  // otherwise Wait would not return.
  auto in = Sh("cat >/dev/null");
  in->Stdin = std::make_shared<FailingReader>();
  ASSERT_FALSE(in->Start());
  EXPECT_EQ(in->Wait().message(), "input broke");

  // The copy can fail only after echo has written its line, so the shell still exits with 0 and
  // the copy error becomes the result.
  auto out = Sh("echo hi");
  out->Stdout = std::make_shared<FailingWriter>();
  ASSERT_FALSE(out->Start());
  EXPECT_EQ(out->Wait().message(), "output broke");
}

TEST_F(CommandTest, FailedOutputCopyBreaksTheChildsPipe) {
  // The copy closes its end after the failed write, so the writer dies of SIGPIPE (the
  // disposition is the default in the child even though this process handles SIGPIPE).
  auto cmd = Sh("while :; do echo line; done");
  cmd->Stdout = std::make_shared<FailingWriter>();
  ASSERT_FALSE(cmd->Start());
  // The copy failed as well, with "output broke", but the way the child ended takes precedence
  // over a copy error.
  EXPECT_EQ(cmd->Wait().message(), "signal: broken pipe");
}

TEST_F(CommandTest, KillEndsARunningChild) {
  Command cmd("sleep", {"100"});
  // Before Start the stored pid is -1, and kill(-1, ...) would signal every process this user may
  // signal, so Kill has to refuse.
  EXPECT_TRUE(cmd.Kill()) << "not started";
  auto out = cmd.StdoutPipe();
  ASSERT_TRUE(out);
  ASSERT_FALSE(cmd.Start());
  EXPECT_FALSE(cmd.Kill());
  EXPECT_EQ(cmd.Wait().message(), "signal: killed");
  // Once the child is reaped its pid may belong to another process, hence an error and no signal.
  EXPECT_EQ(cmd.Kill().message(), "os: process already finished");
}

// Collects the descriptors a child may rightly hold: the three standard ones plus those open here
// without close-on-exec, for example ones the test runner was started with. They are strings so
// that they compare directly with the names ls prints.
std::set<std::string> InheritableFds() {
  std::set<std::string> fds = {"0", "1", "2"};
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    // fcntl returns -1 for a number that is not open, which leaves closed descriptors out.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(std::to_string(fd));
  }
  return fds;
}

TEST_F(CommandTest, ChildInheritsNoOtherPipe) {
  // A second child runs with pipes of its own, its input still open, while the first lists
  // its descriptors.
  auto [in, feed] = NewPipe();
  // cat without arguments reads until its input ends, so it stays alive with its pipes open until
  // feed is closed.
  Command other("cat", {});
  other.Stdin = in;
  auto otherOut = other.StdoutPipe();
  ASSERT_TRUE(otherOut);
  ASSERT_FALSE(other.Start());

  auto expected = InheritableFds();
  Command ls("ls", {"-1", "/proc/self/fd"});
  auto out = std::make_shared<StringWriter>();
  ls.Stdout = out;
  ASSERT_FALSE(ls.Start());
  ASSERT_FALSE(ls.Wait());
  std::istringstream lines(out->str());
  std::set<std::string> seen;
  for (std::string l; std::getline(lines, l);) seen.insert(l);
  // ls itself holds one more descriptor, the directory it lists.
  size_t extra = 0;
  for (const auto& fd : seen) extra += expected.count(fd) ? 0 : 1;
  EXPECT_LE(extra, 1u) << out->str();
  (void)feed->Close();
  // Closing feed ended the reader, and the stdin copy then closed cat's input; without that this
  // Wait would block.
  EXPECT_FALSE(other.Wait());
}

// Three processes take part: this test, a forked helper and the shell the helper starts. The
// helper's exit should make the kernel kill the shell, and the two pipes let the test hold the
// shell's input open and see what it printed.
TEST_F(CommandTest, ParentDeathSignalReachesTheChild) {
  int out[2], in[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // The helper starts the grandchild and dies without waiting for it.
    Command cmd("sh", {"-c", "echo ready; read x; echo survived"});
    cmd.Stdin = std::make_shared<File>(in[0], "in", false);
    cmd.Stdout = std::make_shared<File>(out[1], "out", false);
    cmd.SysProcAttr = std::make_unique<SysProcAttr>();
    cmd.SysProcAttr->Pdeathsig = SIGKILL;
    // _exit skips destructors and exit handlers, so the Command does not wait for its child and
    // the forked copy of the test program runs no cleanup. Status 1 reaches the test through
    // waitpid.
    if (cmd.Start()) ::_exit(1);
    char c;
    // Wait until the grandchild runs its script, so the signal finds it running.
    (void)!::read(out[0], &c, 1);
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(in[0]);
  int status;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_EQ(status, 0);
  // Had the grandchild survived its parent, this end of input would let it go on.
  ::close(in[1]);
  File r(out[0], "out");
  // ReadAll returns only when the last writing end is closed, so it also waits for the shell to be
  // gone.
  auto all = ReadAll(r);
  ASSERT_TRUE(all);
  // The helper read the "r" of "ready".
  EXPECT_EQ(*all, "eady\n");
}

}  // namespace
}  // namespace korvane::platform
