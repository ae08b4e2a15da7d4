// Tests of the duration text.
#include <gtest/gtest.h>

#include "pkg/platform/duration.h"

namespace korvane::platform {
namespace {

TEST(Duration, Text) {
  struct Case {
    int64_t ns;
    std::string want;
  };
  // The rows sit on unit boundaries: 999999999 is one short of a second and stays in ms, and
  // 62500000000 is 60 s + 2.5 s. INT64_MIN has no positive int64_t counterpart, so its magnitude
  // must be taken as unsigned.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1\xC2\xB5s"},
      {250000, "250\xC2\xB5s"},
      {1500, "1.5\xC2\xB5s"},
      {1500000, "1.5ms"},
      {999999999, "999.999999ms"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {62500000000, "1m2.5s"},
      {120000000000, "2m0s"},
      {3600000000000, "1h0m0s"},
      {3723000000001, "1h2m3.000000001s"},
      {-1500000, "-1.5ms"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ns), c.want) << c.ns;
}

}  // namespace
}  // namespace korvane::platform
