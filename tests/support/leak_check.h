// A test fixture for code that starts child processes or opens descriptors: after every test
// no child of this process may be left (running or unreaped) and the number of open
// descriptors must be what it was before the test.
//
//   using LibraryTest = korvane::testing::LeakCheckTest;
//   TEST_F(LibraryTest, ...) { ... }
#pragma once

#include <gtest/gtest.h>

namespace korvane::testing {

// The number of descriptors this process has open.
int CountOpenFds();

class LeakCheckTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int fds_before_ = 0;
};

}  // namespace korvane::testing
