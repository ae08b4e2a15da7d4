#include "pkg/platform/textproto/header.h"

#include <gtest/gtest.h>

namespace korvane::platform::textproto {
namespace {

TEST(CanonicalMIMEHeaderKey, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"}, {"CONTENT-LENGTH", "Content-Length"}, {"x-a-b", "X-A-B"},
      {"etag", "Etag"},                 {"-x", "-X"},                         {"", ""},
      // Keys with other bytes are kept as they are.
      {"x_y", "x_y"},                   {"a b", "a b"},                       {"café", "café"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CanonicalMIMEHeaderKey(in), want) << in;
}

TEST(MIMEHeader, ValuesInOrderUnderAnySpelling) {
  MIMEHeader h;
  h.Add("accept", "a");
  h.Add("X-Note", "n");
  h.Add("ACCEPT", "b");
  EXPECT_EQ(h.Get("Accept"), "a");
  EXPECT_EQ(h.Values("aCCept"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(h.Has("x-note"));
  EXPECT_EQ(h.Get("missing"), "");

  // Set replaces every value in place of the first; Del removes them all.
  h.Set("accept", "c");
  const std::vector<std::pair<std::string, std::string>> want = {{"Accept", "c"}, {"X-Note", "n"}};
  EXPECT_EQ(h.Fields(), want);
  h.Del("ACCEPT");
  EXPECT_FALSE(h.Has("Accept"));
  EXPECT_EQ(h.Fields().size(), 1u);
}

}  // namespace
}  // namespace korvane::platform::textproto
