/*
 * Compares the descriptor count before and after each test, then asks waitpid whether a child
 * remains.
 */
#include "tests/support/leak_check.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>

namespace korvane::testing {

int CountOpenFds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

void LeakCheckTest::SetUp() { fds_before_ = CountOpenFds(); }

void LeakCheckTest::TearDown() {
  EXPECT_EQ(CountOpenFds(), fds_before_) << "descriptor leak";
  int status;
  // WNOHANG returns at once: 0 means a child still runs, a positive pid is one just reaped, and -1
  // with ECHILD means none.
  pid_t p = ::waitpid(-1, &status, WNOHANG);
  EXPECT_EQ(p, -1) << "child process left behind (pid " << p << ")";
  if (p == -1) {
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace korvane::testing
