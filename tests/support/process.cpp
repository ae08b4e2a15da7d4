/*
 * Runs a program with chosen input, environment and output handling, and gathers what it printed
 * and how it ended. The Child constructor opens the pipes, spawns the program and hands the
 * parent's ends to threads: Drain for output, Feed for input. The Drain threads fill State's
 * buffers under its mutex, so Out and Err can be read while the program runs. Wait joins the
 * threads, reaps the process and moves the text into an Outcome; a second Wait yields a default
 * one.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace korvane::testing {

struct Child::State {
  pid_t pid = -1;
  bool started = false;
  bool waited = false;
  std::thread out_reader, err_reader, feeder;
  // Guards out, err and the byte counts, which the reader threads fill; pid and the flags are used
  // without it.
  mutable std::mutex mu;
  std::string out, err;
  size_t out_bytes = 0, err_bytes = 0;
};

namespace {

// Reads `fd` to its end (or `limit` bytes), keeping at most kMaxCapture of it; closes fd.
void Drain(int fd, std::optional<size_t> limit, std::mutex& mu, std::string& kept, size_t& total) {
  char buf[64 * 1024];
  size_t got = 0;
  while (!limit || got < *limit) {
    // With a limit of 100000 the first read asks for 65536 bytes and, if that is filled, the next
    // for 34464.
    size_t want = limit ? std::min(sizeof buf, *limit - got) : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    std::lock_guard<std::mutex> lock(mu);
    total += static_cast<size_t>(n);
    // Bytes past kMaxCapture are still read and counted, so the program does not block on a full
    // pipe.
    if (kept.size() < kMaxCapture) kept.append(buf, std::min(static_cast<size_t>(n), kMaxCapture - kept.size()));
  }
  ::close(fd);
}

// Writes `text` to fd and closes it. SIGPIPE is blocked on this thread, so a reader that has
// gone shows as EPIPE here (the signal stays pending on the thread and dies with it).
void Feed(int fd, std::string text) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::vector<std::string> ChildEnvironment(const Program& run) {
  std::set<std::string> replaced(run.Unset.begin(), run.Unset.end());
  // Names in Env are dropped from the inherited list too, so none is passed twice; a name in both
  // Unset and Env ends up set.
  for (const auto& [k, v] : run.Env) replaced.insert(k);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (!replaced.count(entry.substr(0, entry.find('=')))) env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : run.Env) env.push_back(k + "=" + v);
  return env;
}

// Has no destructor: the Child constructor must close each end or pass it to a thread. -1 marks an
// end that is closed or was never opened, so Close may be repeated.
struct Pipe {
  int r = -1, w = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0], w = fds[1];
    return true;
  }
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::string Outcome::Describe() const {
  if (!Started) return "not started";
  if (Signal != 0) return "signal " + std::to_string(Signal) + " (" + strsignal(Signal) + ")";
  return "exit status " + std::to_string(ExitStatus);
}

Child::Child(const Program& run) : s_(std::make_unique<State>()) {
  if (run.Args.empty()) {
    ADD_FAILURE() << "Program without arguments";
    return;
  }
  Pipe in, out, err;
  const bool feed = run.StdinFile.empty() && run.StdinText.has_value();
  const bool capture_out = run.StdoutFd < 0;
  const bool capture_err = !run.StderrToStdout;
  if ((feed && !in.Open()) || (capture_out && !out.Open()) || (capture_err && !err.Open())) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    for (int* fd : {&in.r, &in.w, &out.r, &out.w, &err.r, &err.w}) Pipe::Close(*fd);
    return;
  }
  // With a limit of 0 the reading end is gone before the program starts.
  if (capture_out && run.ReadLimit == size_t{0}) Pipe::Close(out.r);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!run.StdinFile.empty()) {
    posix_spawn_file_actions_addopen(&fa, 0, run.StdinFile.c_str(), O_RDONLY, 0);
  } else if (feed) {
    posix_spawn_file_actions_adddup2(&fa, in.r, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, capture_out ? out.w : run.StdoutFd, 1);
  // Comes after descriptor 1 is redirected, so that with StderrToStdout both streams go to the
  // same place.
  posix_spawn_file_actions_adddup2(&fa, capture_err ? err.w : 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask survive exec, so without this the program inherits the
  // test process's settings.
  if (run.DefaultSignals) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  // argv and envp point into these strings, so both vectors must stay unchanged until the spawn
  // returns.
  std::vector<std::string> args = run.Args, env = ChildEnvironment(run);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A bare name is looked up on this process's PATH, not the one in envp, so a FakePrograms in
  // scope decides what is found.
  const bool by_name = args[0].find('/') == std::string::npos;
  int rc = by_name ? posix_spawnp(&s_->pid, argv[0], &fa, &attr, argv.data(), envp.data())
                   : posix_spawn(&s_->pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // While the parent held a write end of an output pipe, Drain would never see end of file.
  Pipe::Close(in.r);
  Pipe::Close(out.w);
  Pipe::Close(err.w);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << ": " << strerror(rc);
    for (int* fd : {&in.w, &out.r, &err.r}) Pipe::Close(*fd);
    return;
  }
  s_->started = true;
  State* s = s_.get();
  if (out.r >= 0) s->out_reader = std::thread(Drain, out.r, run.ReadLimit, std::ref(s->mu), std::ref(s->out), std::ref(s->out_bytes));
  if (err.r >= 0) s->err_reader = std::thread(Drain, err.r, std::nullopt, std::ref(s->mu), std::ref(s->err), std::ref(s->err_bytes));
  if (in.w >= 0) s->feeder = std::thread(Feed, in.w, *run.StdinText);
}

// A child not yet waited for is killed and reaped here; this also joins its threads, since
// destroying a joinable std::thread ends the process.
Child::~Child() {
  if (s_->started && !s_->waited) {
    ::kill(s_->pid, SIGKILL);
    (void)Wait();
  }
}

bool Child::Started() const { return s_->started; }
pid_t Child::Pid() const { return s_->pid; }

// Once the child is reaped its pid may belong to another process, so no signal is sent after Wait.
bool Child::Signal(int sig) { return s_->started && !s_->waited && ::kill(s_->pid, sig) == 0; }

std::string Child::Out() const {
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->out;
}

std::string Child::Err() const {
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->err;
}

Outcome Child::Wait() {
  Outcome o;
  if (!s_->started || s_->waited) return o;
  // Without a ReadLimit this lasts until every holder of the write end has closed it, including
  // any descendants of the program that inherited it.
  if (s_->out_reader.joinable()) s_->out_reader.join();
  if (s_->err_reader.joinable()) s_->err_reader.join();
  int ws = 0;
  while (::waitpid(s_->pid, &ws, 0) < 0 && errno == EINTR) {
  }
  // Feed may be blocked on input the program never reads; the program's exit normally frees it
  // with EPIPE, hence the join after waitpid.
  if (s_->feeder.joinable()) s_->feeder.join();
  s_->waited = true;
  o.Started = true;
  if (WIFEXITED(ws)) o.ExitStatus = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) o.Signal = WTERMSIG(ws);
  std::lock_guard<std::mutex> lock(s_->mu);
  o.Out = std::move(s_->out);
  o.Err = std::move(s_->err);
  o.OutBytes = s_->out_bytes;
  o.ErrBytes = s_->err_bytes;
  return o;
}

Outcome RunProgram(const Program& run) { return Child(run).Wait(); }

}  // namespace korvane::testing
