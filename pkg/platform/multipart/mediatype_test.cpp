/*
 * Runs ParseMediaType over a table of inputs, each with the expected type and parameters or a null
 * type for an expected error. The rows cover quoting, the starred forms, duplicates and malformed
 * types, and the input is printed with a failed check to tell which row it was.
 */
#include "pkg/platform/multipart/mediatype.h"

#include <gtest/gtest.h>

namespace korvane::platform::multipart {
namespace {

TEST(ParseMediaType, Table) {
  using Params = std::map<std::string, std::string>;
  struct Case {
    const char* in;
    const char* type;  // nullptr: an error
    Params params;
  };
  // An undecodable starred value is no error: the rows with iso-8859-1 and "%zz" expect success
  // with no parameters.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "multipart/form-data", {{"boundary", "abc"}}},
      {"Multipart/Form-Data; BOUNDARY=\"a b\"", "multipart/form-data", {{"boundary", "a b"}}},
      {"text/plain;charset=utf-8;", "text/plain", {{"charset", "utf-8"}}},
      {"form-data; name=\"f\"; filename=\"r.pdf\"", "form-data", {{"name", "f"}, {"filename", "r.pdf"}}},
      // A backslash escapes only special characters; Windows paths keep theirs.
      {"form-data; filename=\"C:\\x\\y.pdf\"", "form-data", {{"filename", "C:\\x\\y.pdf"}}},
      {"form-data; filename=\"a\\\"b\"", "form-data", {{"filename", "a\"b"}}},
      {"form-data; filename*=UTF-8''%e2%82%ac%20rates.pdf", "form-data", {{"filename", "\xe2\x82\xac rates.pdf"}}},
      {"form-data; filename*=us-ascii'en'a.pdf", "form-data", {{"filename", "a.pdf"}}},
      {"form-data; filename*=iso-8859-1''%e9.pdf", "form-data", {}},
      {"form-data; filename*=utf-8''%zz", "form-data", {}},
      {"form-data; filename*0=\"a\"; filename*1=\"b.pdf\"", "form-data", {{"filename", "ab.pdf"}}},
      {"form-data; filename*0*=utf-8''%c3%a9; filename*1*=%2epdf", "form-data", {{"filename", "\xc3\xa9.pdf"}}},
      {"form-data; a=1; a=1", "form-data", {{"a", "1"}}},
      {"form-data; a=1; a=2", nullptr, {}},
      {"form-data; filename=\"unterminated", nullptr, {}},
      {"form-data; =x", nullptr, {}},
      {"", nullptr, {}},
      {"multipart/", nullptr, {}},
      {"multipart", "multipart", {}},
      {"multipart/form-data x", nullptr, {}},
      {"/x", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto mt = ParseMediaType(c.in);
    if (!c.type) {
      EXPECT_FALSE(mt) << c.in;
      // EXPECT_FALSE does not end the test, so error() is read only if there is one.
      if (!mt) {
        EXPECT_EQ(mt.error().message().substr(0, 6), "mime: ") << c.in;
      }
      continue;
    }
    // ASSERT ends the test here, since the checks below dereference the result.
    ASSERT_TRUE(mt) << c.in << ": " << mt.error().message();
    EXPECT_EQ(mt->type, c.type) << c.in;
    // Compares the whole map, so a parameter that should have been left out fails the row too.
    EXPECT_EQ(mt->params, c.params) << c.in;
  }
}

}  // namespace
}  // namespace korvane::platform::multipart
