/*
 * Compares EscapeString with a table of wanted outputs. Text that is already escaped is escaped
 * again ("&amp;" gives "&amp;amp;"), while UTF-8 bytes and the control byte 0x01 pass through.
 */
#include "pkg/platform/html/escape.h"

#include <gtest/gtest.h>

namespace korvane::platform::html {
namespace {

TEST(EscapeString, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"support@example.com", "support@example.com"},
      {"a&b", "a&amp;b"},
      {"<script>", "&lt;script&gt;"},
      {"\"x\" 'y'", "&#34;x&#34; &#39;y&#39;"},
      {"&amp;", "&amp;amp;"},
      {"caf\xc3\xa9 \x01", "caf\xc3\xa9 \x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeString(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace korvane::platform::html
