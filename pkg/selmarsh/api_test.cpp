// The endpoint's steps before any child process: the format check, the upload, file names.
#include "pkg/selmarsh/selmarsh.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pkg/platform/http/recorder.h"
#include "pkg/platform/log.h"

namespace korvane::selmarsh {
namespace {

using platform::http::ResponseRecorder;

// The backslash is cut first and the slash second, so "dir\sub/x.pdf" becomes "sub/x.pdf" and then
// "x.pdf". Names left empty, or meaning a directory, get the fallback name. A "*" stays, although
// createTemp later puts its random number in the place of the last one.
TEST(SafeFileName, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"C:\\Users\\me\\report.pdf", "report.pdf"},
      {"a:b.pdf", "a_b.pdf"},
      {"../../x.pdf", "x.pdf"},
      {"dir\\sub/x.pdf", "x.pdf"},
      {"x/", "unnamed.pdf"},
      {"..", "unnamed.pdf"},
      {".", "unnamed.pdf"},
      {"", "unnamed.pdf"},
      {"x*y.pdf", "x*y.pdf"},
      {" spaced name .pdf", " spaced name .pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.want) << c.in;
  // The explicit length keeps the embedded NUL in the string; built from the literal alone it
  // would end after "a".
  EXPECT_EQ(safeFileName(std::string("a\0b.pdf", 7)), "a_b.pdf");
}

struct Reply {
  int code;
  std::string body;
  std::string log;
};

// Runs the handler on a request built in memory and returns the status, the body and what was
// logged. It suits requests that end in an error, because it also expects the headers of a
// plain-text error reply. An empty contentType leaves the header out altogether.
Reply Post(const std::string& query, const std::string& contentType, const std::string& body) {
  platform::StringWriter log;
  platform::SetLogOutput(&log);
  http::Request r;
  r.Method = "POST";
  r.Path = "/api";
  r.RawQuery = query;
  if (!contentType.empty()) r.Headers.Set("Content-Type", contentType);
  r.Body = std::make_shared<platform::StringReader>(body);
  ResponseRecorder rec;
  servePOSTAPI(rec, r);
  // The log writer is a local of this function, so the logger has to let go of its address before
  // the return.
  platform::SetLogOutput(nullptr);
  EXPECT_EQ(rec.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(rec.SentHeader().Get("X-Content-Type-Options"), "nosniff");
  // Log lines carry a 20-character prefix; cutting it lets the tests compare the message itself.
  std::string msg = log.str().size() > 20 ? log.str().substr(20) : log.str();
  return {rec.Code, rec.Body, msg};
}

// The cases follow the handler's order: format, content type, boundary, first part. An empty query
// passes the format check, which is how the last two reach the upload. In "csv%0a" the escape
// decodes to a line feed, and quoting turns that into a backslash and an "n" in the reply.
TEST(ServePOSTAPI, RefusedBeforeAnyFile) {
  const std::string mp = "multipart/form-data; boundary=XX";
  struct Case {
    std::string query, contentType, body;
    int code;
    std::string want;
  } cases[] = {
      {"format=XML", mp, "", 400, "Bad Request: unknown format requested: \"XML\"\n"},
      {"format=csv%0a", mp, "", 400, "Bad Request: unknown format requested: \"csv\\n\"\n"},
      {"format=csv", "application/pdf", "%PDF", 400,
       "Bad Request: readUpload: request Content-Type isn't multipart/form-data\n"},
      {"format=csv", "", "", 400, "Bad Request: readUpload: request Content-Type isn't multipart/form-data\n"},
      {"", "multipart/form-data", "", 400, "Bad Request: readUpload: no multipart boundary param in Content-Type\n"},
      {"", mp, "--XX--\r\n", 400, "Bad Request: readUpload: EOF\n"},
  };
  for (const auto& c : cases) {
    Reply rep = Post(c.query, c.contentType, c.body);
    EXPECT_EQ(rep.code, c.code) << c.query;
    EXPECT_EQ(rep.body, c.want);
    // Client and log get the same text, the log with the status code in front, so one expected
    // string serves both.
    EXPECT_EQ(rep.log, "API error " + std::to_string(c.code) + ": " + c.want);
  }
  // The wording after "multipart: " is left open; the test pins the status and the step that
  // failed.
  Reply bad = Post("", mp, "garbage");
  EXPECT_EQ(bad.code, 400);
  EXPECT_TRUE(bad.body.starts_with("Bad Request: readUpload: multipart: ")) << bad.body;
}

TEST(ServePOSTAPI, TempFileFailures) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the pointer from getenv; afterwards
  // old serves just to tell whether the variable was set.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent-korvane-dir", 1);
  std::string body = "--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"r.pdf\"\r\n\r\n%PDF\r\n--XX--\r\n";
  Reply rep = Post("format=csv", "multipart/form-data; boundary=XX", body);
  EXPECT_EQ(rep.code, 500);
  // The temporary name ends in a random number, so the text before and after it is checked
  // separately.
  EXPECT_TRUE(rep.body.starts_with("Internal Server Error: ioutil.TempFile: open /nonexistent-korvane-dir/r.pdf_"))
      << rep.body;
  EXPECT_TRUE(rep.body.ends_with(": no such file or directory\n")) << rep.body;
  ::setenv("TMPDIR", "/tmp", 1);
  // 300 characters exceed the usual limit of 255 bytes for one path component, so open fails with
  // an error other than EEXIST and createTemp gives up without trying further names.
  std::string longName(300, 'n');
  body = "--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + longName + "\"\r\n\r\n%PDF\r\n--XX--\r\n";
  rep = Post("format=csv", "multipart/form-data; boundary=XX", body);
  EXPECT_EQ(rep.code, 500);
  EXPECT_TRUE(rep.body.ends_with(": file name too long\n")) << rep.body;
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
}

// The client gets the 200 KiB name back in full, while logBounded stops after 64 KiB and notes how
// much is missing. The bound of 70 KiB leaves room for that note.
TEST(ServePOSTAPI, LogLinesAreBounded) {
  std::string name(200 * 1024, 'x');
  Reply rep = Post("format=" + name, "multipart/form-data; boundary=XX", "");
  EXPECT_EQ(rep.code, 400);
  EXPECT_EQ(rep.body.size(), name.size() + std::string("Bad Request: unknown format requested: \"\"\n").size());
  EXPECT_LT(rep.log.size(), 70u * 1024);
  EXPECT_NE(rep.log.find(" more bytes not logged]"), std::string::npos);
}

TEST(ServePOSTAPI, AClientCannotStartALogLine) {
  // A line feed in the RFC 2231 form of the name; the name is too long, so the error names it.
  std::string body = "--XX\r\nContent-Disposition: form-data; name=\"f\"; filename*=UTF-8''" + std::string(300, 'n') +
                     "%0A2020.01.01%20forged%20line\r\n\r\n%PDF\r\n--XX--\r\n";
  Reply rep = Post("format=csv", "multipart/form-data; boundary=XX", body);
  EXPECT_EQ(rep.code, 500);
  // safeFileName lets the decoded line feed through, so it reaches the error text with the path.
  // logBounded writes it as two characters, and the one real line feed left is the end of the log
  // line.
  EXPECT_EQ(std::count(rep.log.begin(), rep.log.end(), '\n'), 1) << rep.log;
  EXPECT_NE(rep.log.find("\\n2020.01.01 forged line"), std::string::npos) << rep.log;
}

TEST(TempDir, FromTMPDIR) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset. The trailing slash of the next value is kept, since
  // createTemp adds one just where it is missing.
  EXPECT_EQ(tempDir(), "/tmp");
  ::setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(tempDir(), "/var/tmp/");
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace korvane::selmarsh
