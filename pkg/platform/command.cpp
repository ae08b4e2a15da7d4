/*
 * Runs a program as a child process and connects its three standard streams. The constructor
 * resolves the name through PATH; Start gives each stream a descriptor, forks, executes, and
 * learns over a private pipe whether the exec worked. Streams that are not plain files are copied
 * by one thread each, which Start launches and Wait joins. Wait must follow a successful Start and
 * reaps the child once; the destructor does it if the caller has not. The mutex guards the process
 * id and the finished flag, so that Kill and Pid can be called from another thread during Wait.
 */
#include "pkg/platform/command.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pkg/platform/file.h"
#include "pkg/platform/quote.h"

extern char** environ;

namespace korvane::platform {

std::string ExecError::message() const { return "exec: " + Quote(name_) + ": " + text_; }

// The status is the raw word from waitpid: a child that exits with 3 gives 768 and ExitCode 3, one
// killed by signal 9 gives 9, ExitCode -1 and Signal 9.
int ExitError::ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int ExitError::Signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

std::string ExitError::message() const {
  if (WIFEXITED(status_)) return fmt::format("exit status {}", WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) {
    std::string s = "signal: " + SignalName(WTERMSIG(status_));
    if (WCOREDUMP(status_)) s += " (core dumped)";
    return s;
  }
  return fmt::format("wait status {}", status_);
}

std::string SignalName(int sig) {
  const char* d = sigdescr_np(sig);
  // Numbers the C library does not know have no description and are shown as they are.
  if (d == nullptr) return fmt::format("signal {}", sig);
  std::string s = d;
  // "Killed" -> "killed", but keep acronyms such as "CPU time limit exceeded".
  if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[0])) &&
      !std::isupper(static_cast<unsigned char>(s[1]))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

namespace {

// 0 when path is a regular, executable file, else the errno that says why not.
int checkExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  // Directories usually carry execute bits, so they must be ruled out before the mode test.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // One execute bit of owner, group or others is enough here; whether this user may run the file
  // is decided by execve, whose error Start returns.
  return (st.st_mode & 0111) != 0 ? 0 : EACCES;
}

Error notFound(const std::string& name) {
  return Error::Make<ExecError>(name, "executable file not found in $PATH");
}

// A pipe end held by the parent. Close may run while another thread is blocked in Read (a
// WaitingReader closes while its reader still reads): the descriptor is then released only
// when that read has returned, so it can never be reused under a running read.
class PipeEnd : public ReadCloser, public Writer {
 public:
  PipeEnd(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PipeEnd() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IOResult Read(std::span<char> p) override {
    int fd = enter();
    if (fd < 0) return {0, Errorf("read {}: file already closed", name_)};
    ssize_t n;
    do {
      n = ::read(fd, p.data(), p.size());
    } while (n < 0 && errno == EINTR);
    // Saved at once, since leave may close the descriptor and change errno.
    int e = errno;
    leave();
    if (n > 0) return {static_cast<size_t>(n), {}};
    // Zero bytes mean the end of the stream only when there was room to read into.
    if (n == 0) return {0, p.empty() ? Error() : ErrEOF};
    return {0, ErrnoError("read", name_, e)};
  }

  IOResult Write(std::string_view p) override {
    int fd = enter();
    if (fd < 0) return {0, Errorf("write {}: file already closed", name_)};
    size_t done = 0;
    Error err;
    // A pipe may take part of the data, so the loop goes on until all is written or an error
    // comes; the count returned includes what went out before the error.
    while (done < p.size()) {
      ssize_t n = ::write(fd, p.data() + done, p.size() - done);
      if (n >= 0) {
        done += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        err = ErrnoError("write", name_, errno);
        break;
      }
    }
    leave();
    return {done, err};
  }

  Error Close() override {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return Errorf("close {}: file already closed", name_);
    // Set before the test of active_, so new calls are turned away while running ones finish; the
    // last of those releases the descriptor in leave.
    closed_ = true;
    if (active_ == 0) release();
    return {};
  }

 private:
  // The check and the count happen under one lock, so Close cannot release the descriptor between
  // them.
  int enter() {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return -1;
    ++active_;
    return fd_;
  }
  void leave() {
    std::lock_guard<std::mutex> l(mu_);
    if (--active_ == 0 && closed_) release();
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    // Keeps the destructor from closing the same number again, which may belong to another file by
    // then.
    fd_ = -1;
  }

  std::mutex mu_;
  int fd_;
  int active_ = 0;
  bool closed_ = false;
  std::string name_;
};

bool isBrokenPipe(const Error& err) {
  auto* se = err.As<SyscallError>();
  return se != nullptr && se->Errno() == EPIPE;
}

// Writes to a pipe whose reader has gone must fail with EPIPE, not kill the process. A handler
// (rather than SIG_IGN) is reset by exec, so children still get the default disposition.
void onSigpipe(int) {}
void ensureSigpipeHandled() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old;
    // Only the default disposition is replaced; a handler or SIG_IGN that the program installed
    // itself stays.
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction sa{};
      sa.sa_handler = onSigpipe;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(SIGPIPE, &sa, nullptr);
    }
  });
}

Result<std::pair<int, int>> makePipe() {
  int fds[2];
  // The flag is set as the pipe is made, so a child forked by another thread cannot keep an end
  // open across its exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return ErrnoError("pipe", "", errno);
  return std::pair<int, int>{fds[0], fds[1]};
}

}  // namespace

// A name with a slash is checked as it stands and PATH is not searched. Otherwise the first match
// in PATH order wins.
Result<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    int e = checkExecutable(name);
    if (e == 0) return name;
    return Error::Make<ExecError>(name, ErrnoText(e));
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  if (path.empty()) return notFound(name);
  for (;;) {
    size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    // An empty element stands for the current directory: "/bin::/usr/bin" is searched as "/bin",
    // "." and "/usr/bin", and a trailing colon adds "." at the end.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (checkExecutable(candidate) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return notFound(name);
}

// Owns a descriptor and closes it on destruction, so clearing close_after_start_ closes the
// child's ends in the parent.
struct Command::Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

Command::Command(std::string name, std::vector<std::string> args) {
  Path = name;
  // The child sees the name as given in argv[0], while Path holds the file that was found.
  Args.push_back(name);
  for (auto& a : args) Args.push_back(std::move(a));
  if (name.find('/') == std::string::npos) {
    auto lp = LookPath(name);
    if (lp) {
      Path = *lp;
    } else {
      // A constructor cannot return the error, so it is kept for Start to report.
      look_err_ = lp.error();
    }
  }
}

Command::~Command() {
  // Blocks until the child ends. The copy threads use this object, so they must be joined before
  // its members go.
  if (started_ && !done_) {
    (void)Wait();
  }
  closeAll();
}

pid_t Command::Pid() const {
  std::lock_guard<std::mutex> l(mu_);
  return pid_;
}

void Command::closeAll() {
  close_after_start_.clear();
  for (auto& c : close_after_wait_) (void)c->Close();
  close_after_wait_.clear();
}

Result<std::shared_ptr<ReadCloser>> Command::outputPipe(int target) {
  auto p = makePipe();
  if (!p) return p.error();
  child_fd_[target] = p->second;
  close_after_start_.push_back(std::make_unique<Fd>(p->second));
  // Shared between the reader and close_after_wait_: Wait closes it even if the reader still holds
  // it, so a caller of StdoutPipe or StderrPipe must read to the end before calling Wait.
  auto r = std::make_shared<PipeEnd>(p->first, "|0");
  close_after_wait_.push_back(r);
  return std::shared_ptr<ReadCloser>(r);
}

Error Command::nullDevice(int target) {
  int fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", "/dev/null", errno);
  close_after_start_.push_back(std::make_unique<Fd>(fd));
  // Start skips streams whose entry here is no longer -1, which is also how a pipe requested in
  // advance is kept.
  child_fd_[target] = fd;
  return {};
}

Result<std::shared_ptr<ReadCloser>> Command::parentPipe(int target) {
  if (started_) return NewError("exec: pipe after process started");
  if (child_fd_[target] != -1 || (target == 1 ? Stdout : Stderr)) {
    return NewError(target == 1 ? "exec: Stdout already set" : "exec: Stderr already set");
  }
  return outputPipe(target);
}

Result<std::shared_ptr<ReadCloser>> Command::StdoutPipe() { return parentPipe(1); }
Result<std::shared_ptr<ReadCloser>> Command::StderrPipe() { return parentPipe(2); }

// Three cases per stream: unset goes to /dev/null, a File with a descriptor is given to the child
// directly, and anything else gets a pipe and a copy job that runs after the exec.
Error Command::setUpStream(int target) {
  if (target == 0) {
    if (!Stdin) return nullDevice(0);
    if (auto* f = dynamic_cast<File*>(Stdin.get()); f != nullptr && f->Fd() >= 0) {
      // Borrowed from the File and therefore not put in close_after_start_; it stays open for its
      // owner.
      child_fd_[0] = f->Fd();
      return {};
    }
    auto p = makePipe();
    if (!p) return p.error();
    child_fd_[0] = p->first;
    close_after_start_.push_back(std::make_unique<Fd>(p->first));
    auto w = std::make_shared<PipeEnd>(p->second, "|1");
    close_after_wait_.push_back(w);
    jobs_.push_back([in = Stdin, w]() -> Error {
      // The close after the copy gives the child its end of input; without it a child that reads
      // to the end would wait forever.
      IOResult res = Copy(*w, *in);
      (void)w->Close();
      // A child may exit without reading all its input, which does not count as a failure.
      if (isBrokenPipe(res.err)) return {};
      return res.err;
    });
    return {};
  }
  std::shared_ptr<Writer>& out = target == 1 ? Stdout : Stderr;
  if (!out) return nullDevice(target);
  if (auto* f = dynamic_cast<File*>(out.get()); f != nullptr && f->Fd() >= 0) {
    child_fd_[target] = f->Fd();
    return {};
  }
  auto pipe = outputPipe(target);
  if (!pipe) return pipe.error();
  jobs_.push_back([w = out, r = *pipe]() -> Error {
    // If the Writer fails, closing the read end makes the child's further writes fail instead of
    // blocking on a full pipe.
    IOResult res = Copy(*w, *r);
    (void)r->Close();
    return res.err;
  });
  return {};
}

Error Command::Start() {
  if (started_) return NewError("exec: already started");
  if (look_err_) {
    closeAll();
    return look_err_;
  }
  for (int t = 0; t < 3; ++t) {
    if (child_fd_[t] != -1) continue;
    if (Error err = setUpStream(t)) {
      jobs_.clear();
      closeAll();
      return err;
    }
  }
  // Carries the errno of a failed exec to the parent. A successful exec closes the child's write
  // end through close-on-exec, so the parent then reads end of file.
  auto ep = makePipe();
  if (!ep) {
    jobs_.clear();
    closeAll();
    return ep.error();
  }
  Fd errRead(ep->first), errWrite(ep->second);

  // Everything the child touches is prepared here: between fork and exec only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  // These pointers lead into the strings of Args, which must stay unchanged until the child has
  // executed.
  for (auto& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* path = Path.c_str();
  // Linux sends this signal when the thread that forked ends, not just the whole process, so the
  // thread that calls Start has to live as long as the child should.
  int pdeathsig = SysProcAttr ? SysProcAttr->Pdeathsig : 0;
  pid_t parent = ::getpid();
  int src[3] = {child_fd_[0], child_fd_[1], child_fd_[2]};
  int reportFd = errWrite.fd;

  ensureSigpipeHandled();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Exec resets handlers but keeps SIG_IGN, so the default is restored explicitly for a parent
    // that ignores the signal.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGPIPE, &dfl, nullptr);
    // The signal mask survives exec; signals blocked in the calling thread would stay blocked in
    // the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (pdeathsig != 0) {
      if (::prctl(PR_SET_PDEATHSIG, pdeathsig) != 0) goto fail;
      // The parent may have died before prctl took effect.
      if (::getppid() != parent) ::kill(::getpid(), pdeathsig);
    }
    // Move sources that sit on a low descriptor out of the way before dup2 targets them.
    for (int i = 0; i < 3; ++i) {
      // With sources {5, 2, 1}, copying 2 onto 1 would destroy the source of stream 2; both are
      // first duplicated to 3 or above.
      if (src[i] < 3 && src[i] != i) {
        src[i] = ::fcntl(src[i], F_DUPFD_CLOEXEC, 3);
        if (src[i] < 0) goto fail;
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (src[i] == i) {
        // A descriptor already in place needs its close-on-exec flag cleared by hand, since dup2
        // onto itself leaves the flag alone. A copy made by dup2 to another number starts without
        // it.
        if (::fcntl(i, F_SETFD, 0) != 0) goto fail;
      } else if (::dup2(src[i], i) < 0) {
        goto fail;
      }
    }
    ::execve(path, argv.data(), environ);
  fail:
    // Taken before the write can change it. The child then leaves by _exit, so the parent's exit
    // handlers and buffered output are not run a second time.
    int e = errno;
    ssize_t ignored = ::write(reportFd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  if (pid < 0) {
    int e = errno;
    jobs_.clear();
    closeAll();
    return ErrnoError("fork/exec", Path, e);
  }
  ::close(errWrite.fd);
  // While the parent held its write end the read below could never see end of file; -1 stops Fd
  // from closing the number twice.
  errWrite.fd = -1;
  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(errRead.fd, &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    int status;
    // The child that failed to exec is reaped here because started_ stays false and Wait would
    // refuse.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    jobs_.clear();
    closeAll();
    return ErrnoError("fork/exec", Path, childErrno);
  }

  {
    std::lock_guard<std::mutex> l(mu_);
    pid_ = pid;
  }
  started_ = true;
  // As long as the parent held these ends, output readers would get no end of file and the input
  // writer no EPIPE.
  close_after_start_.clear();
  // Sized before the first thread starts: each thread writes its own slot without a lock, so the
  // vector must not move.
  thread_errs_.resize(jobs_.size());
  for (size_t i = 0; i < jobs_.size(); ++i) {
    threads_.emplace_back([this, i] { thread_errs_[i] = jobs_[i](); });
  }
  return {};
}

Error Command::Wait() {
  if (!started_) return NewError("exec: not started");
  if (done_) return NewError("exec: Wait was already called");
  pid_t pid = Pid();
  // Wait without reaping first, so that Kill never signals a reused process id.
  siginfo_t info;
  // WNOWAIT leaves the ended child unreaped, which reserves its id. No lock is held, so Kill can
  // get in during this wait.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Returns promptly, as the child has already ended. Reaping and setting done_ under one lock
    // means Kill sees either an id still reserved or a finished command.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
  }
  // Output copies end when the last holder of the write end is gone, so a descendant that
  // inherited it keeps Wait here after the child itself has ended.
  for (auto& t : threads_) t.join();
  threads_.clear();
  jobs_.clear();
  for (auto& c : close_after_wait_) (void)c->Close();
  close_after_wait_.clear();
  // A nonzero status takes precedence over copy errors; of those, the first in stream order is
  // returned.
  if (status != 0) return Error::Make<ExitError>(status);
  for (auto& e : thread_errs_) {
    if (e) return e;
  }
  return {};
}

// Signals the child alone, not its descendants, and does not reap it: Wait is still needed.
Error Command::Kill() {
  std::lock_guard<std::mutex> l(mu_);
  if (pid_ < 0) return NewError("exec: not started");
  if (done_) return NewError("os: process already finished");
  if (::kill(pid_, SIGKILL) != 0) return ErrnoError("kill", "", errno);
  return {};
}

}  // namespace korvane::platform
