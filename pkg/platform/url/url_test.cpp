// Tests of query parsing.
#include <gtest/gtest.h>

#include "pkg/platform/url/url.h"

namespace korvane::platform::url {
namespace {

// The has column tells an absent key from one with an empty value, since Get returns an empty
// string for both. A pair holding a semicolon or a malformed escape is left out and sets err, but
// parsing goes on: "x=1;format=csv&format=xml" loses its first pair and still yields "xml".
TEST(ParseQuery, FirstValueOfFormat) {
  struct Case {
    std::string query;
    bool has;
    std::string first;
    bool dropped;
  };
  const Case cases[] = {
      {"", false, "", false},
      {"format", true, "", false},
      {"format=", true, "", false},
      {"format=csv", true, "csv", false},
      {"format=c%73v", true, "csv", false},
      {"format=%63sv", true, "csv", false},
      {"format=csv%20", true, "csv ", false},
      {"format=a+b", true, "a b", false},
      {"form%61t=xml", true, "xml", false},
      {"format=csv&format=html", true, "csv", false},
      {"format=&format=csv", true, "", false},
      {"format=csv;x=1", false, "", true},
      {"x=1;format=csv&format=xml", true, "xml", true},
      {"format=%zz", false, "", true},
      {"format=%2", false, "", true},
      {"format=%", false, "", true},
      {"%zz=1&format=html", true, "html", true},
      {"&&format=xml&", true, "xml", false},
      {"format=a=b", true, "a=b", false},
  };
  for (const auto& c : cases) {
    ParsedQuery q = ParseQuery(c.query);
    EXPECT_EQ(q.values.Has("format"), c.has) << c.query;
    EXPECT_EQ(q.values.Get("format"), c.first) << c.query;
    EXPECT_EQ(static_cast<bool>(q.err), c.dropped) << c.query;
  }
}

// A plus sign stands for itself in a path, whereas the query "a+b" above decodes to "a b".
TEST(PathUnescape, PlusStays) {
  EXPECT_EQ(*PathUnescape("/a+b%20c%2F"), "/a+b c/");
  EXPECT_EQ(PathUnescape("/%zz").error().message(), "invalid URL escape \"%zz\"");
}

TEST(QueryUnescape, MalformedEscapeText) {
  // The message quotes at most three characters from the percent sign on: "%zz" without the b
  // behind it, and just "%4" where the input ends early.
  EXPECT_EQ(QueryUnescape("a%zzb").error().message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(QueryUnescape("a%4").error().message(), "invalid URL escape \"%4\"");
  EXPECT_EQ(*QueryUnescape("%41%e2%82%ac"), "A\xE2\x82\xAC");
}

}  // namespace
}  // namespace korvane::platform::url
