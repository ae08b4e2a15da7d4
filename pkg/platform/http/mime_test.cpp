/*
 * Runs both extension functions over tables of input and expected output, naming the failing input
 * in the message.
 */
#include "pkg/platform/http/mime.h"

#include <gtest/gtest.h>

namespace korvane::platform::http {
namespace {

// ".PNG" and ".Css" miss the exact lookup and match after lower-casing, while "css" fails for want
// of its dot.
TEST(TypeByExtension, Table) {
  struct Case {
    const char* ext;
    const char* want;
  };
  const Case cases[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".html", "text/html; charset=utf-8"},
      {".PNG", "image/png"},
      {".Css", "text/css; charset=utf-8"},
      // Left to sniffing: the icon and the fonts.
      {".ico", ""},
      {".ttf", ""},
      {".woff", ""},
      {".woff2", ""},
      {".eot", ""},
      {"", ""},
      {".", ""},
      {"css", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeByExtension(c.ext), c.want) << c.ext;
}

// Only the last dot counts, a dot in a directory name does not, and a leading dot makes the whole
// name the extension.
TEST(Ext, Table) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"css/style.css", ".css"},
      {"a.tar.gz", ".gz"},
      {"favicon.ico", ".ico"},
      {"dir.d/file", ""},
      {"noext", ""},
      {"", ""},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ext(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace korvane::platform::http
