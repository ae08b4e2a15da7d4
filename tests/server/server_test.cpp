// korvane-server end to end, as a client sees it: the built program on a free loopback port,
// spoken to over raw sockets. Fake korvane-html, leafpress and xlsxforge scripts drive the
// failure cases; the real programs convert PDFs drawn by tablegen.py. After every exchange the
// server must hold no temporary file, no child process and no descriptor of the request.
#include "tests/server/server_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <regex>

#include "tests/support/fake_programs.h"

namespace korvane::testing {
namespace {

const std::string kBin = KORVANE_BIN_DIR;
const std::string kFixtures = SERVER_FIXTURES;

const char kMeta[] = "printf '\\001\\200'";  // MessagePack: version 1, an empty map
const char kMarkup[] =
    "<document page-count=\"1\"><page number=\"1\"><table><tr><td>a</td><td>1</td></tr>"
    "<tr><td>b</td><td>2</td></tr></table></page></document>";

std::string Shell(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output (and error) and exit status.
std::string Sh(const std::string& cmd, int* status = nullptr) {
  Program p;
  p.Args = {"/bin/sh", "-c", cmd};
  p.StderrToStdout = true;
  Outcome o = RunProgram(p);
  if (status) *status = o.ExitStatus;
  return o.Out;
}

// A server whose outside programs are fakes in a directory of their own (plus the system's
// tools); the real xlsxforge is linked in unless `xlsxforge` is false.
class FakeServerTest : public ::testing::Test {
 protected:
  void StartWith(const std::string& leafpress, const std::string& korvaneHTML, bool xlsxforge = true) {
    if (!leafpress.empty()) fakes_.Add("leafpress", leafpress);
    if (!korvaneHTML.empty()) fakes_.Add("korvane-html", korvaneHTML);
    if (xlsxforge) std::filesystem::create_symlink(kBin + "/xlsxforge", fakes_.Dir() + "/xlsxforge");
    server_ = std::make_unique<ServerProcess>(fakes_.Dir() + ":/usr/bin:/bin");
    ASSERT_TRUE(server_->Start()) << server_->Log();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      EXPECT_TRUE(server_->Settled()) << server_->State();
    }
  }
  int Port() const { return server_->Port(); }

  FakePrograms fakes_;
  std::unique_ptr<ServerProcess> server_;
};

// The real programs of the build.
class RealServerTest : public FakeServerTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ServerProcess>(kBin + ":/usr/bin:/bin");
    ASSERT_TRUE(server_->Start()) << server_->Log();
  }
};

TEST_F(RealServerTest, Routes) {
  Reply index = Get(Port(), "/");
  ASSERT_EQ(index.code, 200);
  struct Case {
    const char* method;
    const char* path;
    int code;
    const char* kind;  // "index", "api", "404", "version", "static", "plain404"
  } cases[] = {
      {"GET", "/", 200, "index"},           {"POST", "/", 200, "index"},
      {"GET", "/api", 200, "api"},          {"GET", "/api?format=csv", 200, "api"},
      {"post", "/api", 200, "api"},         {"GET", "/%61pi", 200, "api"},
      {"GET", "/version", 200, "version"},  {"POST", "/version", 200, "version"},
      {"GET", "/api/", 404, "404"},         {"GET", "/API", 404, "404"},
      {"GET", "//api", 404, "404"},         {"GET", "/version/", 404, "404"},
      {"GET", "/index.html", 404, "404"},   {"GET", "/no/such/page", 404, "404"},
      {"GET", "/favicon.ico", 200, "static"}, {"GET", "/fonts/lato.css", 200, "static"},
      {"GET", "/css/missing.css", 404, "plain404"}, {"GET", "/cssx", 404, "plain404"},
      {"GET", "/css/../api", 404, "plain404"},
  };
  for (const auto& c : cases) {
    std::string req = std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\n";
    if (std::string(c.method) == "POST") req += "Content-Length: 0\r\n";
    Reply r = Exchange(Port(), req + "\r\n");
    std::string what = std::string(c.method) + " " + c.path;
    EXPECT_EQ(r.code, c.code) << what;
    std::string kind = c.kind;
    if (kind == "index") {
      EXPECT_EQ(r.body, index.body) << what;
    }
    if (kind == "api") {
      EXPECT_NE(r.body.find("http://h:1/api"), std::string::npos) << what;
    }
    if (kind == "index" || kind == "api" || kind == "404") {
      EXPECT_EQ(r.Count("content-type"), 1) << what;
      EXPECT_EQ(r.Get("content-type"), "text/html; charset=utf-8") << what;
    }
    if (kind == "404") {
      EXPECT_NE(r.body, index.body) << what;
    }
    if (kind == "version") {
      EXPECT_EQ(r.Get("content-type"), "text/plain") << what;
      EXPECT_TRUE(std::regex_match(r.body, std::regex("[^\n]+\n[^\n]+\n[^\n]+\n[^\n]+\n[0-9.hmsµn]+\n"))) << r.body;
    }
    if (kind == "plain404") {
      EXPECT_EQ(r.body, "404 page not found\n") << what;
    }
    if (kind == "static") {
      EXPECT_FALSE(r.body.empty()) << what;
    }
  }
}

TEST_F(RealServerTest, APIPageEscapesTheHost) {
  Reply r = Exchange(Port(), "GET /api HTTP/1.1\r\nHost: a<b>\"c'&:8\r\nConnection: close\r\n\r\n");
  EXPECT_NE(r.body.find("http://a&lt;b&gt;&quot;c&apos;&amp;:8/api"), std::string::npos);
  EXPECT_EQ(r.body.find("a<b>"), std::string::npos);
  // HTTP/1.0 may leave out Host: the endpoint's host part is empty.
  r = Exchange(Port(), "GET /api HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.code, 200);
  EXPECT_NE(r.body.find("http:///api"), std::string::npos);
}

TEST_F(RealServerTest, StaticFiles) {
  Reply r = Get(Port(), "/js");
  EXPECT_EQ(r.code, 301);
  EXPECT_EQ(r.Get("location"), "js/");
  r = Get(Port(), "/js/");
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.Get("content-type"), "text/html; charset=utf-8");
  size_t b = r.body.find("<a href=\"bootstrap.min.js\">bootstrap.min.js</a>");
  size_t j = r.body.find("<a href=\"jquery.min.js\">jquery.min.js</a>");
  EXPECT_TRUE(r.body.starts_with("<pre>\n")) << r.body;
  EXPECT_TRUE(b != std::string::npos && j != std::string::npos && b < j) << r.body;
  r = Get(Port(), "/css/index.html?x=1");
  EXPECT_EQ(r.code, 301);
  EXPECT_EQ(r.Get("location"), "./?x=1");

  Reply css = Get(Port(), "/css/style.css");
  ASSERT_EQ(css.code, 200);
  EXPECT_EQ(css.Get("content-type"), "text/css; charset=utf-8");
  std::string modified = css.Get("last-modified");
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(Get(Port(), "/favicon.ico").Get("last-modified"), modified);

  r = Get(Port(), "/css/style.css", "Range: bytes=2-11\r\n");
  EXPECT_EQ(r.code, 206);
  EXPECT_EQ(r.body, css.body.substr(2, 10));
  EXPECT_EQ(r.Get("content-range"), "bytes 2-11/" + std::to_string(css.body.size()));

  r = Get(Port(), "/css/style.css", "If-Modified-Since: " + modified + "\r\n");
  EXPECT_EQ(r.code, 304);
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(r.Has("content-type"));
}

TEST_F(RealServerTest, Gzip) {
  Reply plain = Get(Port(), "/");
  struct Case {
    const char* headers;
    bool compressed;
  } cases[] = {
      {"Accept-Encoding: gzip\r\n", true},
      {"Accept-Encoding: gzip;q=0\r\n", true},
      {"Accept-Encoding: deflate, x-gzip\r\n", true},
      {"Accept-Encoding: GZIP\r\n", false},
      {"Accept-Encoding: gzip\r\nUpgrade: websocket\r\n", false},
      {"Accept-Encoding: gzip\r\nUpgrade:\r\n", false},
      {"Accept-Encoding: gzip\r\nX-No-Gzip: 1\r\n", false},
      {"Accept-Encoding: gzip\r\nX-No-Gzip:\r\n", false},
  };
  for (const auto& c : cases) {
    Reply r = Get(Port(), "/", c.headers);
    EXPECT_EQ(r.code, 200) << c.headers;
    EXPECT_EQ(r.Count("content-type"), 1) << c.headers;
    if (c.compressed) {
      EXPECT_EQ(r.Get("content-encoding"), "gzip") << c.headers;
      EXPECT_EQ(r.Get("vary"), "Accept-Encoding") << c.headers;
      EXPECT_EQ(r.body.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
      EXPECT_EQ(Gunzip(r.body), plain.body) << c.headers;
    } else {
      EXPECT_FALSE(r.Has("content-encoding")) << c.headers;
      EXPECT_FALSE(r.Has("vary")) << c.headers;
      EXPECT_EQ(r.body, plain.body) << c.headers;
    }
  }
  // A range: the requested bytes of the uncompressed file, as a gzip stream of their own.
  Reply css = Get(Port(), "/css/style.css");
  Reply r = Get(Port(), "/css/style.css", "Accept-Encoding: gzip\r\nRange: bytes=0-99\r\n");
  EXPECT_EQ(r.code, 206);
  EXPECT_EQ(Gunzip(r.body), css.body.substr(0, 100));
  EXPECT_FALSE(r.Has("content-length") && r.Get("content-length") == "100");
  // Not modified: no body and no gzip bytes, "Vary" stays, "Content-Encoding" goes.
  r = Get(Port(), "/css/style.css", "Accept-Encoding: gzip\r\nIf-Modified-Since: " + css.Get("last-modified") + "\r\n");
  EXPECT_EQ(r.code, 304);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Get("vary"), "Accept-Encoding");
  EXPECT_FALSE(r.Has("content-encoding"));
  // An error reply keeps its own type and is compressed.
  r = PostFile(Port(), "?format=XML", "x.pdf", "%PDF", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(r.code, 400);
  EXPECT_EQ(r.Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.Get("content-encoding"), "gzip");
  EXPECT_EQ(Gunzip(r.body), "Bad Request: unknown format requested: \"XML\"\n");
}

TEST_F(FakeServerTest, GzipOfAnEmptyWorkbook) {
  // Markup without a table: xlsxforge writes nothing and fails; the reply is empty.
  StartWith(kMeta, "echo '<document page-count=\"1\"><page number=\"1\"></page></document>'");
  Reply r = PostFile(Port(), "?format=xlsx-single", "e.pdf", "%PDF-1.4", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Get("content-encoding"), "gzip");
  EXPECT_EQ(r.Get("vary"), "Accept-Encoding");
  ASSERT_TRUE(Eventually([&] { return server_->Log().find("content.Close: exit status 1") != std::string::npos; }))
      << server_->Log();
}

TEST_F(FakeServerTest, WorkbookIsCompressedAgainWithItsZipType) {
  StartWith(kMeta, std::string("echo ") + Shell(kMarkup));
  Reply r = PostFile(Port(), "?format=xlsx-multiple", "w.pdf", "%PDF-1.4", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.Get("content-type"), "application/zip");
  EXPECT_EQ(Gunzip(r.body).substr(0, 4), "PK\x03\x04");
}

struct ErrorCase {
  const char* name;
  std::string leafpress;    // script body; "" for none on PATH
  std::string korvaneHTML;  // script body; "" for none on PATH
  bool xlsxforge;
  std::string query, fileName;
  int code;
  std::string body;  // a regular expression for the whole body
  std::vector<std::string> log;  // regular expressions that lines of the log must match, in order
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorReplyTest : public FakeServerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorReplyTest, ReplyAndLog) {
  const ErrorCase& c = GetParam();
  StartWith(c.leafpress, c.korvaneHTML, c.xlsxforge);
  Reply r = PostFile(Port(), c.query, c.fileName, "%PDF-1.4 fake");
  EXPECT_EQ(r.code, c.code);
  EXPECT_TRUE(std::regex_match(r.body, std::regex(c.body))) << r.body;
  if (c.code != 200) {
    EXPECT_EQ(r.Get("content-type"), "text/plain; charset=utf-8");
  }
  ASSERT_TRUE(server_->Settled()) << server_->State();
  // The log arrives through a pipe: wait for the lines in order.
  auto inOrder = [&] {
    auto lines = server_->LogMessages();
    size_t at = 0;
    for (const auto& want : c.log) {
      while (at < lines.size() && !std::regex_match(lines[at], std::regex(want))) at++;
      if (at == lines.size()) return false;
    }
    return true;
  };
  EXPECT_TRUE(Eventually(inOrder, 5)) << "log lines wanted in order:\n"
                                      << ::testing::PrintToString(c.log) << "\nlog:\n" << server_->Log();
}

const std::string kKorvaneHTMLOK = std::string("echo ") + Shell(kMarkup);

INSTANTIATE_TEST_SUITE_P(
    Endpoint, ErrorReplyTest,
    ::testing::Values(
        ErrorCase{"encrypted", "echo 'Incorrect password' >&2; printf '\\001\\200'; exit 1", kKorvaneHTMLOK, true,
                  "?format=csv", "r.pdf", 400, "Bad Request: encrypted PDFs are not supported: incorrect password\n",
                  {"error from leafpress: \"Incorrect password\\\\n\"",
                   "API error 400: Bad Request: encrypted PDFs are not supported: incorrect password"}},
        ErrorCase{"damaged", "echo 'Failed to open: 2' >&2; exit 1", kKorvaneHTMLOK, true, "?format=csv", "r.pdf", 400,
                  "Bad Request: upload is not a PDF, or corrupted: pdf damaged\n",
                  {"API error 400: Bad Request: upload is not a PDF, or corrupted: pdf damaged"}},
        ErrorCase{"unknown", "printf '\\001\\200'; echo oops >&2; exit 3", kKorvaneHTMLOK, true, "", "r.pdf", 400,
                  "Bad Request: unknown error encountered, please report this to [^:]+.*: pdf: unknown error exit "
                  "status 3 \\(stderr: \"oops\\\\n\"\\)\n",
                  {"error from leafpress: \"oops\\\\n\"", "API error 400: .*"}},
        ErrorCase{"no leafpress", "", kKorvaneHTMLOK, true, "?format=xml", "r.pdf", 400,
                  "Bad Request: unknown error encountered, please report this to .*: exec: \"leafpress\": executable "
                  "file not found in \\$PATH\n",
                  {"error from leafpress: \"\"", "API error 400: .*"}},
        ErrorCase{"no korvane-html, xml", kMeta, "", true, "?format=xml", "report.pdf", 200,
                  "<exception filename=\"report\\.pdf_[0-9]{1,10}\" type=\"internal\" data=\"exec: \\\\\"korvane-html\\\\\": "
                  "executable file not found in \\$PATH\" style=\"display: none\"></exception>\n",
                  {"Start korvane-html", "Took .* to run korvane-html"}},
        ErrorCase{"korvane-html fails, csv", kMeta,
                  "printf '<document><page number=\"1\"><table><tr><td>a</td></tr></table>'; exit 1", true,
                  "?format=csv", "r.pdf", 200,
                  "a\nInternal Server Error: io\\.Copy\\(client, content\\): .*exit status 1.*\n",
                  {"parallel-korvane-html fail: exit status 1",
                   "API error 500: Internal Server Error: io\\.Copy\\(client, content\\): .*"}},
        ErrorCase{"no xlsxforge", kMeta, kKorvaneHTMLOK, false, "?format=xlsx-single", "r.pdf", 500,
                  "Internal Server Error: io\\.Copy\\(client, content\\): exec: \"xlsxforge\": executable file not "
                  "found in \\$PATH\n",
                  {"API error 500: .*", "content\\.Close: exec: \"xlsxforge\": executable file not found in \\$PATH"}},
        ErrorCase{"html ends with the error", kMeta, kKorvaneHTMLOK + "; exit 2", true, "?format=html", "r.pdf", 200,
                  "[\\s\\S]*<table[\\s\\S]*Internal Server Error: io\\.Copy\\(client, content\\): [\\s\\S]*exit status 2[\\s\\S]*",
                  {"API error 500: .*"}},
        ErrorCase{"default format", kMeta, kKorvaneHTMLOK, true, "", "r.pdf", 200, "PK\x03\x04[\\s\\S]*", {}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(FakeServerTest, UnusableUploads) {
  StartWith(kMeta, kKorvaneHTMLOK);
  auto post = [&](const std::string& contentType, const std::string& body) {
    return Exchange(Port(), "POST /api?format=csv HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + contentType +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  Reply r = post("Content-Type: application/pdf\r\n", "%PDF");
  EXPECT_EQ(r.body, "Bad Request: readUpload: request Content-Type isn't multipart/form-data\n");
  r = post("", "");
  EXPECT_EQ(r.body, "Bad Request: readUpload: request Content-Type isn't multipart/form-data\n");
  r = post("Content-Type: multipart/form-data\r\n", "");
  EXPECT_EQ(r.body, "Bad Request: readUpload: no multipart boundary param in Content-Type\n");
  r = post("Content-Type: multipart/form-data; boundary=B\r\n", "--B--\r\n");
  EXPECT_EQ(r.body, "Bad Request: readUpload: EOF\n");
  r = post("Content-Type: multipart/form-data; boundary=B\r\n", "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n");
  EXPECT_EQ(r.code, 400);
  EXPECT_TRUE(r.body.starts_with("Bad Request: readUpload: multipart: ")) << r.body;
  // A text field without a file name is taken as the PDF, named "unnamed.pdf_" and digits.
  r = post("Content-Type: multipart/form-data; boundary=B\r\n",
           "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n%PDF\r\n--B--\r\n");
  EXPECT_EQ(r.code, 200) << r.body;
  // The temporary file's name, as korvane-html receives it.
  fakes_.Add("korvane-html", "basename \"$1\"");
  auto xmlPost = [&](const std::string& contentType, const std::string& body) {
    return Exchange(Port(), "POST /api?format=xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + contentType +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  r = xmlPost("Content-Type: MULTIPART/MIXED; boundary=B\r\n",
              "--B\r\nContent-Disposition: form-data; name=\"x\"; filename=\"C:\\\\a\\\\x*y.pdf\"\r\n\r\n%P\r\n--B--\r\n");
  EXPECT_TRUE(std::regex_match(r.body, std::regex("x[0-9]{1,10}y\\.pdf_\n"))) << r.body;
  r = xmlPost("Content-Type: multipart/form-data; boundary=B\r\n",
              "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n%PDF-1\r\n--B--\r\n");
  EXPECT_TRUE(std::regex_match(r.body, std::regex("unnamed\\.pdf_[0-9]{1,10}\n"))) << r.body;
  r = xmlPost("Content-Type: multipart/form-data; boundary=B\r\n",
              "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"../../a:b.pdf\"\r\n\r\n%P\r\n--B--\r\n");
  EXPECT_TRUE(std::regex_match(r.body, std::regex("a_b\\.pdf_[0-9]{1,10}\n"))) << r.body;
}

TEST_F(FakeServerTest, FileNameTooLong) {
  StartWith(kMeta, kKorvaneHTMLOK);
  Reply r = PostFile(Port(), "?format=csv", std::string(300, 'n') + ".pdf", "%PDF");
  EXPECT_EQ(r.code, 500);
  EXPECT_TRUE(r.body.starts_with("Internal Server Error: ioutil.TempFile: open ")) << r.body;
  EXPECT_TRUE(r.body.ends_with(": file name too long\n")) << r.body;
}

TEST_F(FakeServerTest, ClientGoesAwayDuringTheUpload) {
  StartWith(kMeta, kKorvaneHTMLOK);
  int s = ConnectLoopback(Port());
  std::string head = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"cut.pdf\"\r\n\r\n%PDF-1.4 ";
  SendAll(s, "POST /api?format=csv HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
             "Content-Length: 100000\r\n\r\n" + head + std::string(5000, 'x'));
  ASSERT_TRUE(Eventually([&] { return server_->TempFiles().size() == 1; })) << server_->State();
  ::close(s);
  ASSERT_TRUE(Eventually([&] {
    return server_->Log().find("API error 500: Internal Server Error: io.Copy(tmpPDF, stream): ") != std::string::npos;
  })) << server_->Log();
}

TEST_F(FakeServerTest, ClientGoesAwayDuringTheOutput) {
  // Endless markup: xlsxforge never finishes reading; korvane-html ends once its writes fail.
  StartWith(kMeta,
            "echo $$ > \"$TMPDIR/../html.pid\"; echo '<document><page number=\"1\"><table>'; "
            "while echo '<tr><td>1</td><td>x</td></tr>'; do :; done");
  for (const char* fmt : {"xlsx-single", "csv", "xml"}) {
    int s = ConnectLoopback(Port());
    std::string body = MultipartBody("B", "gone.pdf", "%PDF-1.4");
    SendAll(s, std::string("POST /api?format=") + fmt + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
               "boundary=B\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string pidFile = server_->Scratch("html.pid");
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(pidFile); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Close without reading: the server's writes fail, or, for xlsx, nothing is written yet and
    // the markup keeps flowing until xlsxforge is killed.
    struct linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(s);
    if (std::string(fmt) != "xlsx-single") {
      EXPECT_TRUE(server_->Settled()) << fmt << ": " << server_->State();
    }
    std::filesystem::remove(pidFile);
    if (std::string(fmt) == "xlsx-single") {
      // xlsxforge reads on until the markup ends, which it never does: the request stays until
      // the process ends. Its children are the request's own; nothing else is held.
      EXPECT_EQ(server_->TempFiles().size(), 1u);
      EXPECT_EQ(server_->Stop().ExitStatus, 0);
      return;
    }
  }
}

TEST_F(FakeServerTest, SIGTERMDuringAConversion) {
  // Enough markup for the reply to be under way, then korvane-html stalls.
  StartWith(kMeta,
            "echo $$ > \"$TMPDIR/../html.pid\"; echo '<document><page number=\"1\"><table>'; "
            "i=0; while [ $i -lt 3000 ]; do echo '<tr><td>1</td><td>x</td></tr>'; i=$((i+1)); done; sleep 600");
  int s = ConnectLoopback(Port());
  std::string body = MultipartBody("B", "slow.pdf", "%PDF-1.4");
  SendAll(s, "POST /api?format=xml HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string pidFile = server_->Scratch("html.pid");
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(pidFile) && !ReadFile(pidFile).empty(); }));
  pid_t html = std::atoi(ReadFile(pidFile).c_str());
  // Wait for the reply's head and some of its body.
  std::string got;
  char buf[65536];
  while (got.find("<tr>") == std::string::npos) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << got;
    got.append(buf, static_cast<size_t>(n));
  }
  std::vector<std::string> uploads = server_->TempFiles();
  ASSERT_EQ(uploads.size(), 1u);

  auto t0 = std::chrono::steady_clock::now();
  Outcome o = server_->Stop(SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(o.ExitStatus, 0) << o.Describe();
  EXPECT_EQ(server_->Log().find("signal"), std::string::npos) << server_->Log();
  // The connection closes mid-reply: a 200 whose chunked body never ends.
  got += RecvAll(s);
  ::close(s);
  Reply r = ParseReply(got);
  EXPECT_EQ(r.code, 200) << got.substr(0, 200);
  EXPECT_EQ(Lower(r.Get("transfer-encoding")), "chunked");
  EXPECT_FALSE(got.ends_with("0\r\n\r\n"));
  EXPECT_EQ(r.body.find("</document>"), std::string::npos);
  // korvane-html dies with the service; the conversion's upload stays behind.
  EXPECT_TRUE(Eventually([&] { return ::kill(html, 0) != 0; })) << "korvane-html " << html << " still runs";
  EXPECT_EQ(server_->TempFiles(), uploads);
  for (const auto& f : uploads) {
    EXPECT_TRUE(f.starts_with("slow.pdf_")) << f;
    std::filesystem::remove(server_->TmpDir() + "/" + f);
  }
}

// The log without the configuration loader's lines, which run beside the listener's start.
std::vector<std::string> ListenerLog(const ServerProcess& s) {
  std::vector<std::string> out;
  for (auto& m : s.LogMessages()) {
    if (!m.starts_with("failed to read configuration data from ") && !m.starts_with("using selmarsh server PEMs"))
      out.push_back(m);
  }
  return out;
}

TEST(ServerStartTest, ListenerFailures) {
  for (std::string port : {"no-such-service-name", "xyz"}) {
    ServerProcess s(KORVANE_BIN_DIR ":/usr/bin:/bin");
    ASSERT_TRUE(s.Launch(port));
    Outcome o = s.Wait();
    EXPECT_EQ(o.ExitStatus, 1) << port << ": " << o.Describe();
    EXPECT_EQ(ListenerLog(s).size(), 1u) << s.Log();
  }
  ServerProcess first(KORVANE_BIN_DIR ":/usr/bin:/bin");
  ASSERT_TRUE(first.Start());
  ServerProcess second(KORVANE_BIN_DIR ":/usr/bin:/bin");
  ASSERT_TRUE(second.Launch(std::to_string(first.Port())));
  EXPECT_EQ(second.Wait().ExitStatus, 1);
  EXPECT_NE(second.Log().find("address already in use"), std::string::npos) << second.Log();
  EXPECT_EQ(ListenerLog(second).size(), 1u) << second.Log();
  // SIGINT, then SIGTERM at once: the first ends the process with status 0.
  ::kill(first.Pid(), SIGINT);
  ::kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Wait().ExitStatus, 0);
}

// The soft limit of open files goes up to the hard limit at start.
TEST(ServerStartTest, RaisesTheOpenFilesLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 512) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  ServerProcess s(KORVANE_BIN_DIR ":/usr/bin:/bin");
  bool started = s.Start();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(started) << s.Log();
  std::string limits = ReadFile("/proc/" + std::to_string(s.Pid()) + "/limits");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(limits, m, std::regex("Max open files +([0-9]+|unlimited) +([0-9]+|unlimited)")))
      << limits;
  EXPECT_EQ(m[1].str(), m[2].str());
  EXPECT_EQ(m[2].str(), std::to_string(saved.rlim_max));
}

TEST_F(RealServerTest, UptimeCountsFromStart) {
  auto uptime = [&] {
    std::string b = Get(Port(), "/version").body;
    return b.substr(b.rfind('\n', b.size() - 2) + 1);
  };
  std::string a = uptime();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string b = uptime();
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(b, std::regex("[0-9]+\\.[0-9]+s\n"))) << b;
}

// The real korvane-html, leafpress and xlsxforge on PDFs drawn by tablegen.py.
TEST_F(RealServerTest, EveryFormatOfARealPDF) {
  std::string pdf = ReadFile(kFixtures + "/tables.pdf");
  ASSERT_FALSE(pdf.empty());
  for (const char* fmt : {"csv", "xlsx-single", "xlsx-multiple"}) {
    Reply r = PostFile(Port(), std::string("?format=") + fmt, "tables.pdf", pdf);
    ASSERT_EQ(r.code, 200) << fmt << ": " << r.body.substr(0, 300);
    std::string out = server_->Scratch(std::string("out.") + fmt);
    std::ofstream(out, std::ios::binary) << r.body;
    int st;
    std::string diff = Sh("/usr/bin/python3 " KORVANE_SOURCE_DIR "/tests/server/check_output.py " + kFixtures +
                               "/tables.grid " + fmt + " " + out + " 2>&1",
                           &st);
    EXPECT_EQ(st, 0) << fmt << ":\n" << diff;
    EXPECT_EQ(r.Get("content-type"), std::string(fmt) == "csv" ? "text/plain; charset=utf-8" : "application/zip");
  }
  Reply xml = PostFile(Port(), "?format=xml", "tables.pdf", pdf);
  EXPECT_EQ(xml.code, 200);
  EXPECT_TRUE(xml.body.starts_with("<document")) << xml.body.substr(0, 100);
  EXPECT_NE(xml.body.find("<td>Bolts M6</td>"), std::string::npos);
  Reply html = PostFile(Port(), "?format=html", "tables.pdf", pdf, "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(html.code, 200);
  std::string page = Gunzip(html.body);
  EXPECT_NE(page.find("<table class=\"table table-striped table-bordered\">"), std::string::npos) << page.substr(0, 300);
  EXPECT_NE(page.find("Bolts M6"), std::string::npos);

  struct Bad {
    const char* file;
    const char* body;
  } bad[] = {
      {"encrypted.pdf", "Bad Request: encrypted PDFs are not supported: incorrect password\n"},
      {"truncated.pdf", "Bad Request: upload is not a PDF, or corrupted: pdf damaged\n"},
      {"notes.pdf", "Bad Request: upload is not a PDF, or corrupted: pdf damaged\n"},
  };
  for (const auto& b : bad) {
    Reply r = PostFile(Port(), "?format=csv", b.file, ReadFile(kFixtures + "/" + b.file));
    EXPECT_EQ(r.code, 400) << b.file;
    EXPECT_EQ(r.body, b.body) << b.file;
  }
}

TEST_F(RealServerTest, CurlUploadsAsARealClient) {
  int st;
  std::string out = Sh("curl -s -S -F f=@" + kFixtures + "/tables.pdf 'http://127.0.0.1:" + std::to_string(Port()) +
                            "/api?format=csv'",
                        &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("Bolts M6,A,\"10,000\""), std::string::npos) << out;
  // A large upload (curl waits for "100 Continue") of a PDF that is not one.
  std::string big = server_->Scratch("big.pdf");
  std::ofstream(big, std::ios::binary) << std::string(3 << 20, 'x');
  out = Sh("curl -s -S -F f=@" + big + " 'http://127.0.0.1:" + std::to_string(Port()) + "/api?format=csv'", &st);
  EXPECT_EQ(out, "Bad Request: upload is not a PDF, or corrupted: pdf damaged\n");
}

}  // namespace
}  // namespace korvane::testing
