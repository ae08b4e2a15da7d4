// Tests of close-error logging and the parent-death signal setting.
#include <csignal>

#include <gtest/gtest.h>

#include "pkg/platform/io.h"
#include "pkg/platform/log.h"
#include "pkg/util/util.h"
#include "tests/support/log_capture.h"

namespace korvane::util {
namespace {

using korvane::testing::LogCapture;

TEST(LogCloseError, Labels) {
  platform::Error failure = platform::NewError("disk gone");
  struct Case {
    std::vector<std::string_view> labels;
    platform::Error err;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"content.Close"}, {}, {}},
      {{}, {}, {}},
      {{"content.Close"}, failure, {"content.Close: disk gone"}},
      {{}, failure, {"Error closing object: *errors.errorString disk gone"}},
      {{"a", "b"}, failure, {"Error closing object: *errors.errorString disk gone"}},
  };
  for (const auto& c : cases) {
    LogCapture cap;
    int calls = 0;
    LogCloseError(
        [&] {
          ++calls;
          return c.err;
        },
        c.labels);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cap.Messages(), c.want);
  }
}

TEST(LogCloseError, VariadicLabel) {
  LogCapture cap;
  LogCloseError([] { return platform::NewError("x"); }, "tmpPDF.Close");
  EXPECT_EQ(cap.Messages(), std::vector<std::string>{"tmpPDF.Close: x"});
}

TEST(SetPdeathsig, CreatesOrKeepsAttributes) {
  platform::Command fresh("true", {});
  SetPdeathsig(fresh, SIGKILL);
  ASSERT_TRUE(fresh.SysProcAttr);
  EXPECT_EQ(fresh.SysProcAttr->Pdeathsig, SIGKILL);

  platform::Command existing("true", {});
  existing.SysProcAttr = std::make_unique<platform::SysProcAttr>();
  auto* before = existing.SysProcAttr.get();
  SetPdeathsig(existing, SIGTERM);
  EXPECT_EQ(existing.SysProcAttr.get(), before);
  EXPECT_EQ(existing.SysProcAttr->Pdeathsig, SIGTERM);
}

}  // namespace
}  // namespace korvane::util
