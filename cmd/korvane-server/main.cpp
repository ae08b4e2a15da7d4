// korvane-server: the conversion web service.
//
// Start-up order: raise the open-files limit, build the file view and parse the page templates,
// start the plain listener, start the configuration loader, then wait for SIGINT or SIGTERM, on
// which the process ends at once with status 0. Exit status 1 comes from a failed plain
// listener, 2 from a page template that does not parse.
#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "pkg/platform/thread.h"
#include "pkg/selmarsh/configuration.h"
#include "pkg/selmarsh/selmarsh.h"

namespace {

// The loader parses certificates and keys with OpenSSL: a stack of its own size, not a
// connection's.
constexpr size_t kLoaderStackSize = 1 << 20;

sem_t signalled;

void onSignal(int) { sem_post(&signalled); }

// Registers for SIGINT and SIGTERM and returns when the first of them has arrived. Before the
// registration the signals keep their default effect.
void waitSignal() {
  sem_init(&signalled, 0, 0);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  while (sem_wait(&signalled) != 0 && errno == EINTR) {
  }
}

// Every connection holds a descriptor, every conversion several: the soft limit of open files
// goes up to the hard limit, as servers on the Go runtime do.
void raiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

int main() {
  raiseOpenFileLimit();
  korvane::selmarsh::Initialize();
  korvane::selmarsh::StartServer();
  // The configuration loader runs once on a thread of its own (certificate, secure listener);
  // nothing waits for it, and a thread that cannot be made leaves the plain listener alone.
  (void)korvane::platform::StartDetachedThread(korvane::selmarsh::TryReadConfigurationData, kLoaderStackSize);
  waitSignal();
  // Conversions still running on detached threads are cut off and leave their uploads behind;
  // the process ends without static destructors.
  _exit(0);
}
