/*
 * Checks which Content-Type values open a multipart reader and which error the others give. Each
 * accepted row also reads the one part of a small body, showing that the boundary taken from the
 * header really splits it.
 */
#include "pkg/platform/http/multipart_reader.h"

#include <gtest/gtest.h>

#include "tests/support/piece_reader.h"

namespace korvane::platform::http {
namespace {

TEST(MultipartReader, FromRequestContentType) {
  struct Case {
    const char* contentType;
    const char* err;  // nullptr: a reader
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=b", nullptr},
      {"Multipart/Form-Data; boundary=\"b\"", nullptr},
      {"multipart/mixed; boundary=b", nullptr},
      {"MULTIPART/MIXED; boundary=b", nullptr},
      {"", "request Content-Type isn't multipart/form-data"},
      {"application/pdf", "request Content-Type isn't multipart/form-data"},
      {"multipart/related; boundary=b", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data; boundary", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", "no multipart boundary param in Content-Type"},
      {"multipart/form-data; charset=utf-8", "no multipart boundary param in Content-Type"},
  };
  for (const auto& c : cases) {
    http::Request r;
    // An empty row leaves the header out altogether.
    if (*c.contentType) r.Headers.Set("Content-Type", c.contentType);
    // One part without headers, holding "ok", between the opening and closing "b" delimiters;
    // rejected rows never get to read it.
    r.Body = std::make_shared<korvane::testing::PieceReader>("--b\r\n\r\nok\r\n--b--\r\n", 4);
    auto mr = MultipartReader(r);
    if (c.err) {
      ASSERT_FALSE(mr) << c.contentType;
      EXPECT_EQ(mr.error().message(), c.err) << c.contentType;
      continue;
    }
    ASSERT_TRUE(mr) << c.contentType << ": " << mr.error().message();
    auto p = (*mr)->NextPart();
    ASSERT_TRUE(p);
    auto content = ReadAll(**p);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "ok");
  }
  // No body is set, as both calls fail on the header before they use it. These checks compare with
  // the exported error values, where the table compares texts.
  http::Request r;
  EXPECT_EQ(MultipartReader(r).error(), ErrNotMultipart);
  r.Headers.Set("Content-Type", "multipart/form-data");
  EXPECT_EQ(MultipartReader(r).error(), ErrMissingBoundary);
}

}  // namespace
}  // namespace korvane::platform::http
