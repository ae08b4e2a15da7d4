#include "extract/pdf_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <poppler/Error.h>

#include <cstdio>
#include <string>

namespace korvane::extract {
namespace {

TEST(ToUTF8, ConvertsUTF16) {
  struct {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                  // a surrogate pair
      {std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},  // an unpaired high surrogate
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xef\xbf\xbdx"},
  };
  for (const auto& c : cases) {
    poppler::ustring u;
    for (char16_t ch : c.in) u.push_back(ch);
    EXPECT_EQ(ToUTF8(u), c.want);
    // The same as poppler's own conversion, where that one is defined.
    if (c.want.find("\xef\xbf\xbd") == std::string::npos) {
      poppler::byte_array b = u.to_utf8();
      EXPECT_EQ(std::string(b.begin(), b.end()), c.want);
    }
  }
}

// poppler's messages reach standard error up to the bound, each cut to its byte limit; the rest
// are counted in one closing line. The texts that leafpress looks for are seen in what was written.
TEST(MessageForwarding, FirstMessagesThenACount) {
  char path[] = "/tmp/korvane-messages-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  InstallMessageForwarding();
  error(errSyntaxError, -1, "Incorrect password");
  error(errSyntaxError, 1234, "{0:s}", std::string(5000, 'x').c_str());
  for (int i = 0; i < 250; ++i) error(errSyntaxError, i, "Unknown operator 'q{0:d}'", i);
  ReportHeldBackMessages();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string err;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(path);

  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(err.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), size_t(kMaxMessages) + 1);
  EXPECT_EQ(lines[0], "error: Incorrect password");
  EXPECT_EQ(lines[1].size(), kMaxMessageBytes);
  EXPECT_EQ(lines[1].rfind("error (1234): xxx", 0), 0u);
  EXPECT_EQ(lines[2], "error (0): Unknown operator 'q0'");
  EXPECT_EQ(lines[99], "error (97): Unknown operator 'q97'");
  EXPECT_EQ(lines[100], "poppler: 152 more messages not shown");
  EXPECT_TRUE(PopplerSaid("Incorrect password"));
  EXPECT_FALSE(PopplerSaid("'q98'"));
}

}  // namespace
}  // namespace korvane::extract
