/*
 * Checks CleanPath and PathBase against tables of inputs and expected results, edge cases such as
 * empty and slash-only paths included.
 */
#include "pkg/platform/path.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Surplus ".." elements vanish under a root but stay in a relative path: "/a/b/../../.." gives
  // "/", while "a/../.." gives "..". "/..x/y" shows that the two dots must be the whole element to
  // count as a parent.
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/css/", "/css"},
      {"/css//style.css", "/css/style.css"},
      {"/css/./style.css", "/css/style.css"},
      {"/css/../api", "/api"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/b/../../..", "/"},
      {"a/../..", ".."},
      {"../../x", "../../x"},
      {"a/b/../c", "a/c"},
      {".", "."},
      {"./", "."},
      {"/.", "/"},
      {"/..x/y", "/..x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(PathBase, LastElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/scan.pdf_123", "scan.pdf_123"}, {"scan.pdf", "scan.pdf"}, {"/tmp/dir/", "dir"},
      {"", "."},                             {"///", "/"},             {"/a", "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PathBase(in), want) << in;
}

}  // namespace
}  // namespace korvane::platform
