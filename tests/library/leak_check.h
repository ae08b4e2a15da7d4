// A test fixture for code that starts child processes: after every test no child of this
// process may be left (running or unreaped) and the number of open descriptors must be what it
// was before the test.
#pragma once

#include <cerrno>
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace korvane::testing {

inline int CountOpenFds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

class LeakCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { fdsBefore_ = CountOpenFds(); }
  void TearDown() override {
    EXPECT_EQ(CountOpenFds(), fdsBefore_) << "descriptor leak";
    int status;
    pid_t p = ::waitpid(-1, &status, WNOHANG);
    EXPECT_EQ(p, -1) << "child process left behind (pid " << p << ")";
    if (p == -1) {
      EXPECT_EQ(errno, ECHILD);
    }
  }

 private:
  int fdsBefore_ = 0;
};

}  // namespace korvane::testing
