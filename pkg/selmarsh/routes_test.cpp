// The router, the pages and the version report through a ResponseRecorder, over an in-memory
// asset view and small templates.
#include "pkg/selmarsh/selmarsh.h"

#include <gtest/gtest.h>

#include <regex>

#include "pkg/platform/http/recorder.h"
#include "pkg/selmarsh/buildinfo.h"

namespace korvane::selmarsh {
namespace {

using platform::http::ResponseRecorder;

class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {{"css/style.css", "body{}"}, {"js/a.js", "var a;"}, {"favicon.ico", std::string("\0\0\1\0", 4)}};
    dirs_ = {{"", {"css", "js", "favicon.ico"}}, {"css", {"style.css"}}, {"js", {"a.js"}}};
    assetsFS = http::NewAssetFS(
        [this](const std::string& n) -> platform::Result<std::string> {
          auto it = files_.find(n);
          if (it == files_.end()) return platform::NewError("Asset " + n + " not found");
          return it->second;
        },
        [this](const std::string& n) -> platform::Result<std::vector<std::string>> {
          auto it = dirs_.find(n);
          if (it == dirs_.end()) return platform::NewError("Asset " + n + " not found");
          return it->second;
        },
        "", assetsModTime);
    templates = {
        {"index.html", std::make_shared<Template>("<p>index</p>\n")},
        {"api.html", std::make_shared<Template>("<p>api</p>\n<a href=\"{{apiEndpoint}}\">x</a>\n")},
        {"404.html", std::make_shared<Template>("<p>not found</p>\n")},
    };
    chain_ = setupRoutes();
  }

  ResponseRecorder Do(const std::string& method, const std::string& path, const std::string& host = "h:8080") {
    http::Request r;
    r.Method = method;
    r.Path = path;
    r.Host = host;
    r.Body = std::make_shared<platform::StringReader>("");
    ResponseRecorder rec;
    chain_(rec, r);
    return rec;
  }

  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> dirs_;
  http::Handler chain_;
};

TEST_F(RoutesTest, Table) {
  struct Case {
    const char* method;
    const char* path;
    int code;
    const char* body;  // a part of the body
  } cases[] = {
      {"GET", "/", 200, "<p>index</p>"},
      {"POST", "/", 200, "<p>index</p>"},
      {"GET", "/api", 200, "<p>api</p>"},
      {"post", "/api", 200, "<p>api</p>"},
      {"PUT", "/api", 200, "<p>api</p>"},
      {"GET", "/version", 200, "\n"},
      {"POST", "/version", 200, "\n"},
      {"GET", "/api/", 404, "<p>not found</p>"},
      {"GET", "/API", 404, "<p>not found</p>"},
      {"GET", "//api", 404, "<p>not found</p>"},
      {"GET", "/version/", 404, "<p>not found</p>"},
      {"GET", "/index.html", 404, "<p>not found</p>"},
      {"GET", "/css/style.css", 200, "body{}"},
      {"GET", "/css/missing.css", 404, "404 page not found\n"},
      {"GET", "/cssx", 404, "404 page not found\n"},
      {"GET", "/json", 404, "404 page not found\n"},
      {"GET", "/css/../api", 404, "404 page not found\n"},
      {"GET", "/favicon.ico", 200, ""},
      {"GET", "/js/", 200, "<a href=\"a.js\">a.js</a>"},
  };
  for (const auto& c : cases) {
    auto rec = Do(c.method, c.path);
    EXPECT_EQ(rec.Code, c.code) << c.method << " " << c.path;
    EXPECT_NE(rec.Body.find(c.body), std::string::npos) << c.method << " " << c.path << ": " << rec.Body;
  }
  EXPECT_EQ(Do("GET", "/js").SentHeader().Get("Location"), "js/");
  EXPECT_EQ(Do("GET", "/css/index.html").SentHeader().Get("Location"), "./");
}

TEST_F(RoutesTest, PagesHaveOneHTMLContentType) {
  for (const char* path : {"/", "/api", "/nowhere"}) {
    auto rec = Do("GET", path);
    EXPECT_EQ(rec.SentHeader().Values("Content-Type"), std::vector<std::string>{"text/html; charset=utf-8"}) << path;
  }
}

TEST_F(RoutesTest, APIEndpointEscapesHost) {
  EXPECT_NE(Do("GET", "/api", "a<b>\"c'&:81").Body.find("href=\"http://a&lt;b&gt;&quot;c&apos;&amp;:81/api\""),
            std::string::npos);
  EXPECT_NE(Do("GET", "/api", "").Body.find("href=\"http:///api\""), std::string::npos);
}

TEST_F(RoutesTest, Version) {
  auto rec = Do("GET", "/version");
  EXPECT_EQ(rec.SentHeader().Get("Content-Type"), "text/plain");
  std::string want = std::string(buildVersion) + "\n" + buildDate + "\n" + buildBranch + "\n" + buildUser + "\n";
  ASSERT_EQ(rec.Body.substr(0, want.size()), want);
  std::string up = rec.Body.substr(want.size());
  EXPECT_TRUE(std::regex_match(up, std::regex("([0-9.]+(h|m|s|ms|ns|\xC2\xB5s))+\n"))) << up;
  EXPECT_TRUE(std::regex_match(buildVersion, std::regex("[0-9]{6}\\.[0-9]+-g([0-9a-f]{7}|unknown)"))) << buildVersion;
  EXPECT_TRUE(std::regex_match(buildDate, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} UTC [0-9]{4}")))
      << buildDate;
}

// A reply writer that fails every body write, as towards a client that has gone.
class FailingRecorder : public ResponseRecorder {
 public:
  platform::IOResult Write(std::string_view p) override {
    if (p.starts_with("Failed to execute template")) return ResponseRecorder::Write(p);
    return {0, platform::NewError("write: broken pipe")};
  }
};

TEST_F(RoutesTest, TemplateFailureAppendsTheError) {
  FailingRecorder rec;
  serveTemplate(rec, 404, "404.html", TemplateData());
  EXPECT_EQ(rec.Code, 404);
  EXPECT_EQ(rec.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(rec.Body, std::string("Failed to execute template: write: broken pipe. Please contact ") + supportEmail + "\n");
}

TEST(TemplatesDeathTest, ATemplateThatDoesNotParseStopsTheProcess) {
  EXPECT_EXIT(mustParseTemplate("api.html", "<p>\n<a>{{apiEndpoint</a>\n"), ::testing::ExitedWithCode(2),
              "^template: api\\.html:2: .+\n$");
  EXPECT_EXIT(mustParseTemplate("404.html", "{{#x}}open\n"), ::testing::ExitedWithCode(2), "^template: 404\\.html");
}

TEST(Templates, TheThreePagesParse) {
  auto m = setupTemplates();
  EXPECT_EQ(m.size(), 3u);
  for (const char* name : {"404.html", "api.html", "index.html"}) EXPECT_TRUE(m.count(name) && m[name]->is_valid()) << name;
}

}  // namespace
}  // namespace korvane::selmarsh
