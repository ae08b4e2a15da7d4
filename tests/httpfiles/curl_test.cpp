// curl against the HTTP server with the multipart reader and the file server behind it.
#include <gtest/gtest.h>

#include "pkg/platform/http/fakestore_test.h"
#include "pkg/platform/http/fileserver.h"
#include "pkg/platform/http/multipart_reader.h"
#include "pkg/platform/http/server_test_util.h"
#include "tests/support/support.h"

namespace korvane::platform {
namespace {

using http::testing::TestServer;

// curl with fixed arguments (no shell); its standard output and error together.
struct CurlResult {
  int status = -1;
  std::string out;
};
CurlResult Curl(std::vector<std::string> args) {
  korvane::testing::Program p;
  p.Args = {"curl", "-sS", "--noproxy", "*", "--max-time", "120"};
  p.Args.insert(p.Args.end(), args.begin(), args.end());
  p.StderrToStdout = true;
  korvane::testing::Outcome o = korvane::testing::RunProgram(p);
  return {o.ExitStatus, o.Out};
}

uint64_t Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Answers with what the first part of a multipart upload held.
void EchoFirstPart(http::ResponseWriter& w, http::Request& r) {
  auto mr = http::MultipartReader(r);
  if (!mr) return http::ReplyError(w, mr.error().message(), 400);
  auto part = (*mr)->NextPart();
  if (!part) return http::ReplyError(w, part.error().message(), 400);
  auto content = ReadAll(**part);
  if (!content) return http::ReplyError(w, content.error().message(), 500);
  (void)w.Write(fmt::format("form={} file={} n={} hash={}\n", (*part)->FormName(), (*part)->FileName(), content->size(),
                            Hash(*content)));
}

TEST(CurlUpload, FileNamesAndContent) {
  TestServer s;
  s.Set(EchoFirstPart);
  std::string data;
  for (int i = 0; i < 3 * 1024 * 1024; i++) data.push_back(static_cast<char>(i * 13 % 253));
  data += "\r\n--------------------------boundary-lookalike\r\n";
  korvane::testing::ScratchDir dir;
  const std::string path = dir.File("upload.pdf", data);
  struct Case {
    std::string form;  // curl's -F argument after "file=@path"
    std::string file;  // what the reader reports
  };
  const Case cases[] = {
      {"", "upload.pdf"},
      {";filename=report.pdf", "report.pdf"},
      {";filename=../../x.pdf", "x.pdf"},
      {";filename=C:\\x\\y.pdf", "C:\\x\\y.pdf"},
  };
  for (const auto& c : cases) {
    auto r = Curl({"-F", "file=@" + path + c.form, s.URL("/api")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, fmt::format("form=file file={} n={} hash={}\n", c.file, data.size(), Hash(data))) << c.form;
  }
  // A plain field first: its content is the first part.
  auto field = Curl({"-F", "note=hello", "-F", "file=@" + path, s.URL("/api")});
  EXPECT_EQ(field.out, fmt::format("form=note file= n=5 hash={}\n", Hash("hello")));
  // Not a multipart body at all.
  auto plain = Curl({"-H", "Content-Type: application/pdf", "--data-binary", "@" + path, s.URL("/api")});
  EXPECT_EQ(plain.out, "request Content-Type isn't multipart/form-data\n");
}

class CurlStatic : public ::testing::Test {
 protected:
  void SetUp() override {
    store.files = {{"css/style.css", "body{}"}, {"data.txt", "0123456789abcdefghij"}};
    store.dirs = {{"", {"css", "data.txt"}}, {"css", {"style.css"}}};
    s.Set(http::FileServer(http::NewAssetFS(store.Asset(), store.AssetDir(), "", modTime)));
  }
  const http::Time modTime = std::chrono::system_clock::from_time_t(1673888015);
  http::FakeStore store;
  TestServer s;
};

TEST_F(CurlStatic, RangesRedirectsAndConditionals) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {{}, "/data.txt", "0123456789abcdefghij"},
      {{"-r", "2-4"}, "/data.txt", "234"},
      {{"-r", "-3"}, "/data.txt", "hij"},
      {{"-L"}, "/css", "<pre>\n<a href=\"style.css\">style.css</a>\n</pre>\n"},
      {{"-L"}, "/css/style.css/", "body{}"},
      {{"-L"}, "/css/index.html?x=1", "<pre>\n<a href=\"style.css\">style.css</a>\n</pre>\n"},
      {{"-o", "/dev/null", "-w", "%{http_code}", "-z", "Mon, 16 Jan 2023 16:53:35 GMT"}, "/data.txt", "304"},
      {{"-o", "/dev/null", "-w", "%{http_code}", "-z", "Mon, 16 Jan 2023 16:53:34 GMT"}, "/data.txt", "200"},
      {{"-o", "/dev/null", "-w", "%{http_code}", "-r", "50-"}, "/data.txt", "416"},
      {{}, "/css/missing.css", "404 page not found\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(s.URL(c.path));
    auto r = Curl(args);
    EXPECT_EQ(r.status, 0) << c.path << ": " << r.out;
    EXPECT_EQ(r.out, c.want) << c.path;
  }
  // Several ranges come as one multipart/byteranges body.
  auto multi = Curl({"-r", "0-1,18-19", "-D", "-", s.URL("/data.txt")});
  EXPECT_NE(multi.out.find("HTTP/1.1 206"), std::string::npos) << multi.out;
  EXPECT_NE(multi.out.find("Content-Type: multipart/byteranges; boundary="), std::string::npos) << multi.out;
  EXPECT_NE(multi.out.find("Content-Range: bytes 0-1/20\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01\r\n"),
            std::string::npos)
      << multi.out;
  EXPECT_NE(multi.out.find("Content-Range: bytes 18-19/20\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nij\r\n"),
            std::string::npos)
      << multi.out;
}

}  // namespace
}  // namespace korvane::platform
