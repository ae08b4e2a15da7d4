#include "pkg/config/config.h"

#include <gtest/gtest.h>

namespace korvane::config {
namespace {

TEST(ConfigTest, FixedValues) {
  EXPECT_EQ(InternalNetwork.String(), "10.0.0.0/8");
  EXPECT_TRUE(InternalNetwork.Contains(0x0A010203));   // 10.1.2.3
  EXPECT_FALSE(InternalNetwork.Contains(0x0B000001));  // 11.0.0.1
  EXPECT_FALSE(AdminUsers.empty());
  for (const auto& u : AdminUsers) EXPECT_NE(u.find('@'), std::string::npos) << u;
  EXPECT_LE(StartTime, std::chrono::system_clock::now());
}

TEST(ConfigTest, ParseNet) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: does not parse
  } cases[] = {
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"192.168.1.7/24", "192.168.1.0/24"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"1.2.3.4/32", "1.2.3.4/32"},
      {"10.0.0.0", nullptr},
      {"10.0.0.0/33", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/08", nullptr},
      {"10.0.0.0/+8", nullptr},
      {"10.0.0/8", nullptr},
      {"fe80::/10", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    IPNet n;
    bool ok = parseNet(c.in, &n);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << c.in;
    } else {
      ASSERT_TRUE(ok) << c.in;
      EXPECT_EQ(n.String(), c.want);
    }
  }
}

TEST(ConfigDeathTest, MustParseNetStops) {
  EXPECT_EXIT(mustParseNet("10.0.0.0/x\n"), ::testing::ExitedWithCode(2), "subnet does not parse: \"10.0.0.0/x\\\\n\"");
}

}  // namespace
}  // namespace korvane::config
