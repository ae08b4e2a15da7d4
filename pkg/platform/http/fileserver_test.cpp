/*
 * Sends requests straight to the handler that FileServer returns, with no network, and compares
 * the status, headers and body that come back. The fixture builds a small tree in a fake store and
 * wraps it as a file system with one fixed modification time; its tests mostly send requests
 * through one helper, which records the reply. One further test uses its own file system to make a
 * directory read fail, and the last covers the date functions without a handler. Expected dates
 * throughout hang on that fixed time.
 */
#include "pkg/platform/http/fileserver.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "pkg/platform/http/fakestore_test.h"
#include "pkg/platform/http/recorder.h"
#include "tests/support/log_capture.h"

namespace korvane::platform::http {
namespace {

using namespace std::string_literals;

// The same instant as kLastModified, in another form. If it changes, kLastModified must follow,
// and so must the dates written out in Conditionals and SingleRanges, which are this second in
// other date forms or the second before it.
const Time kModTime = std::chrono::system_clock::from_time_t(1673888015);  // Mon, 16 Jan 2023 16:53:35 GMT
const std::string kLastModified = "Mon, 16 Jan 2023 16:53:35 GMT";
// 100 bytes in which the byte at offset i is the digit i % 10, so the body of a range can be read
// off its offsets: 97-99 must give "789".
const std::string kHundred = [] {
  std::string s;
  for (int i = 0; i < 10; i++) s += "0123456789";
  return s;
}();

using Fields = std::initializer_list<std::pair<const char*, std::string>>;

// GoogleTest makes a new fixture object for each TEST_F, so what one test changes in the store or
// the handler does not reach the next.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The s suffix keeps binary contents whole. Without it the literal would be read as a C string
    // and end at its first zero byte, which would leave favicon.ico empty instead of six bytes
    // long.
    store.files = {
        {"css/style.css", "body{}"},
        {"css/a.css", "p{}"},
        {"js/app.js", "var x;"},
        {"img/p.png", "\x89PNG\r\n\x1a\n"},
        {"favicon.ico", "\x00\x00\x01\x00\x01\x00"s},
        {"fonts/f.woff2", "wOF2\x00\x01"s},
        {"fonts/f.ttf", "\x00\x01\x00\x00\x00\x10"s},
        {"data.txt", kHundred},
        {"empty.txt", ""},
        {"sub/index.html", "<html>sub</html>"},
        {"odd/a b&c.txt", "x"},
        {"odd/x:y", "y"},
        {"odd/<i>", "z"},
        {"broken.css", ""},
    };
    // The names under "css" and "odd" are out of order on purpose: a listing that merely passed
    // them on would fail the sorting test. "odd/sub dir" has no children, which gives the empty
    // listing.
    store.dirs = {
        {"", {"css", "js", "img", "favicon.ico", "fonts", "data.txt", "empty.txt", "sub", "odd", "broken.css"}},
        {"css", {"style.css", "a.css"}},
        {"js", {"app.js"}},
        {"img", {"p.png"}},
        {"fonts", {"f.woff2", "f.ttf"}},
        {"sub", {"index.html"}},
        {"odd", {"x:y", "a b&c.txt", "sub dir", "<i>"}},
        {"odd/sub dir", {}},
    };
    // This name stays in both maps, so the root listing still shows it while a request for the
    // file itself must give 500, not 404.
    store.broken = "broken.css";
    handler = FileServer(NewAssetFS(store.Asset(), store.AssetDir(), "", kModTime));
  }

  // Runs one request through the handler. The headers go on the request; preset goes on the
  // response beforehand, as if an outer layer had already set an Etag, Content-Type or
  // Content-Encoding.
  ResponseRecorder Serve(const std::string& method, const std::string& target, Fields headers = {},
                         Fields preset = {}) {
    Request r;
    r.Method = method;
    size_t q = target.find('?');
    // "/css?v=1&w=2" becomes Path "/css" and RawQuery "v=1&w=2", without the "?". With no "?", q
    // is npos and substr takes the whole target. Nothing is percent-decoded, so targets are
    // written with plain spaces.
    r.Path = target.substr(0, q);
    if (q != std::string::npos) r.RawQuery = target.substr(q + 1);
    for (const auto& [k, v] : headers) r.Headers.Add(k, v);
    r.Body = std::make_shared<StringReader>("");
    ResponseRecorder w;
    // This must come before the handler call, because the handler decides on the basis of the
    // headers it finds here.
    for (const auto& [k, v] : preset) w.Header().Set(k, v);
    handler(w, r);
    return w;
  }
  ResponseRecorder Get(const std::string& target, Fields headers = {}) { return Serve("GET", target, headers); }

  // Declared before handler, so it is destroyed after it and outlives whatever the handler was
  // built from.
  FakeStore store;
  Handler handler;
};

TEST_F(FileServerTest, Redirects) {
  struct Case {
    const char* target;
    const char* location;
  };
  // A client resolves these against the request path: "css/" from "/css" gives "/css/", and
  // "../style.css" from "/css/style.css/" gives "/css/style.css". The last case names a directory
  // that does not exist and is still redirected, so the "/index.html" ending alone decides it.
  const Case cases[] = {
      {"/css", "css/"},
      {"/css?v=1&w=2", "css/?v=1&w=2"},
      {"/odd/sub dir", "sub dir/"},
      {"/css/style.css/", "../style.css"},
      {"/css/style.css/?q", "../style.css?q"},
      {"/css/index.html", "./"},
      {"/index.html?a=b", "./?a=b"},
      {"/sub/index.html", "./"},
      {"/css/missing/index.html", "./"},
  };
  for (const auto& c : cases) {
    auto w = Get(c.target);
    EXPECT_EQ(w.Code, 301) << c.target;
    EXPECT_EQ(w.SentHeader().Get("Location"), c.location) << c.target;
  }
}

TEST_F(FileServerTest, ListingsSortedByNameInPreForm) {
  struct Case {
    const char* target;
    std::string body;
  };
  // Link and text are escaped differently: "<i>" is "%3Ci%3E" in the href but "&lt;i&gt;" as text.
  // "x:y" is linked as "./x:y" because a browser would otherwise take "x" for a URL scheme. "<"
  // sorts before the letters, so that entry comes first.
  const Case cases[] = {
      {"/css/", "<pre>\n<a href=\"a.css\">a.css</a>\n<a href=\"style.css\">style.css</a>\n</pre>\n"},
      {"/css//", "<pre>\n<a href=\"a.css\">a.css</a>\n<a href=\"style.css\">style.css</a>\n</pre>\n"},
      {"/odd/",
       "<pre>\n<a href=\"%3Ci%3E\">&lt;i&gt;</a>\n<a href=\"a%20b&c.txt\">a b&amp;c.txt</a>\n"
       "<a href=\"sub%20dir/\">sub dir/</a>\n<a href=\"./x:y\">x:y</a>\n</pre>\n"},
      {"/odd/sub dir/", "<pre>\n</pre>\n"},
  };
  for (const auto& c : cases) {
    auto w = Get(c.target);
    EXPECT_EQ(w.Code, 200) << c.target;
    EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/html; charset=utf-8") << c.target;
    EXPECT_FALSE(w.SentHeader().Has("Last-Modified")) << c.target << ": directories have no time";
    EXPECT_EQ(w.Body, c.body) << c.target;
  }
  auto root = Get("/");
  EXPECT_EQ(root.Code, 200);
  const std::string head = "<pre>\n<a href=\"broken.css\">broken.css</a>\n<a href=\"css/\">css/</a>\n";
  EXPECT_EQ(root.Body.substr(0, head.size()), head);
}

TEST_F(FileServerTest, DirectoryWithIndexServesIt) {
  auto w = Get("/sub/");
  EXPECT_EQ(w.Code, 200);
  EXPECT_EQ(w.Body, "<html>sub</html>");
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.SentHeader().Get("Last-Modified"), kLastModified);
}

TEST_F(FileServerTest, FilesWithTypeLengthAndLastModified) {
  struct Case {
    const char* target;
    const char* type;
  };
  const Case cases[] = {
      {"/css/style.css", "text/css; charset=utf-8"},
      {"css/style.css", "text/css; charset=utf-8"},
      {"/css//./style.css", "text/css; charset=utf-8"},
      {"/js/app.js", "text/javascript; charset=utf-8"},
      {"/img/p.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/f.woff2", "font/woff2"},
      {"/fonts/f.ttf", "font/ttf"},
      {"/data.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto w = Get(c.target);
    ASSERT_EQ(w.Code, 200) << c.target;
    const auto& h = w.SentHeader();
    EXPECT_EQ(h.Get("Content-Type"), c.type) << c.target;
    EXPECT_EQ(h.Get("Last-Modified"), kLastModified) << c.target;
    EXPECT_EQ(h.Get("Accept-Ranges"), "bytes") << c.target;
    EXPECT_EQ(h.Get("Content-Length"), std::to_string(w.Body.size())) << c.target;
    // Store keys have no leading slash and are already clean, so the target is turned into its key
    // here. The one target that needs more cleaning is mapped by hand.
    std::string path = c.target[0] == '/' ? c.target + 1 : c.target;
    if (path == "css//./style.css") path = "css/style.css";
    EXPECT_EQ(w.Body, store.files[path]) << c.target;
  }
  // A type the handler chain already chose is kept; sniffing reads nothing the client misses.
  auto w = Serve("GET", "/favicon.ico", {}, {{"Content-Type", "image/vnd.microsoft.icon"}});
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "image/vnd.microsoft.icon");
  EXPECT_EQ(w.Body, store.files["favicon.ico"]);
}

TEST_F(FileServerTest, NotFoundAndFailures) {
  struct Case {
    const char* target;
    int code;
    const char* body;
  };
  // "/css/../api" is cleaned to "/api", which is not in the store. "/cssx" shows that sharing a
  // prefix with a directory is not enough, and "/css/style.css/x" that a file cannot be used as a
  // directory.
  const Case cases[] = {
      {"/css/missing.css", 404, "404 page not found\n"},
      {"/css/../api", 404, "404 page not found\n"},
      {"/cssx", 404, "404 page not found\n"},
      {"/css/style.css/x", 404, "404 page not found\n"},
      {"/broken.css", 500, "500 Internal Server Error\n"},
  };
  for (const auto& c : cases) {
    auto w = Get(c.target);
    EXPECT_EQ(w.Code, c.code) << c.target;
    EXPECT_EQ(w.Body, c.body) << c.target;
    // Error replies are plain text whatever extension was asked for, so a missing .css file is not
    // labelled as a stylesheet.
    EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(w.SentHeader().Get("X-Content-Type-Options"), "nosniff") << c.target;
  }
}

TEST_F(FileServerTest, Conditionals) {
  const std::string before = "Mon, 16 Jan 2023 16:53:34 GMT";
  struct Case {
    const char* name;
    std::string method;
    Fields headers;
    Fields preset;
    int code;
  };
  // Tags take precedence over dates. With Etag "abc", If-None-Match "x" gives 200 although the
  // date alone would give 304, and a matching If-Match gives 200 although the earlier
  // If-Unmodified-Since alone would give 412. If-None-Match compares weakly, so W/"abc" matches
  // "abc"; If-Match needs a strong tag, so W/"abc" does not even match itself. A star matches any
  // existing file: 304 for GET, 412 for POST.
  const Case cases[] = {
      {"modified since: same second", "GET", {{"If-Modified-Since", kLastModified}}, {}, 304},
      {"modified since: asctime form", "GET", {{"If-Modified-Since", "Mon Jan 16 16:53:35 2023"}}, {}, 304},
      {"modified since: RFC 850 form", "GET", {{"If-Modified-Since", "Monday, 16-Jan-23 16:53:35 GMT"}}, {}, 304},
      {"modified since: a second earlier", "GET", {{"If-Modified-Since", before}}, {}, 200},
      {"modified since: garbage", "GET", {{"If-Modified-Since", "yesterday"}}, {}, 200},
      {"modified since: not for POST", "POST", {{"If-Modified-Since", kLastModified}}, {}, 200},
      {"modified since: HEAD", "HEAD", {{"If-Modified-Since", kLastModified}}, {}, 304},
      {"unmodified since: earlier", "GET", {{"If-Unmodified-Since", before}}, {}, 412},
      {"unmodified since: same", "GET", {{"If-Unmodified-Since", kLastModified}}, {}, 200},
      {"none match star", "GET", {{"If-None-Match", "*"}}, {}, 304},
      {"none match star, POST", "POST", {{"If-None-Match", "*"}}, {}, 412},
      {"none match weak", "GET", {{"If-None-Match", "\"x\", W/\"abc\""}}, {{"Etag", "\"abc\""}}, 304},
      {"none match other", "GET", {{"If-None-Match", "\"x\""}}, {{"Etag", "\"abc\""}}, 200},
      {"none match beats modified since", "GET",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kLastModified}}, {{"Etag", "\"abc\""}}, 200},
      {"if-match other", "GET", {{"If-Match", "\"x\""}}, {{"Etag", "\"abc\""}}, 412},
      {"if-match weak never matches", "GET", {{"If-Match", "W/\"abc\""}}, {{"Etag", "W/\"abc\""}}, 412},
      {"if-match strong", "GET", {{"If-Match", "\"abc\""}, {"If-Unmodified-Since", before}}, {{"Etag", "\"abc\""}},
       200},
  };
  for (const auto& c : cases) {
    auto w = Serve(c.method, "/css/style.css", c.headers, c.preset);
    EXPECT_EQ(w.Code, c.code) << c.name;
    if (c.code == 200) {
      EXPECT_EQ(w.Body, c.method == "HEAD" ? "" : "body{}") << c.name;
    } else {
      EXPECT_EQ(w.Body, "") << c.name;
    }
  }
}

TEST_F(FileServerTest, NotModifiedCarriesNoEntityHeaders) {
  auto w = Serve("GET", "/css/style.css", {{"If-Modified-Since", kLastModified}},
                 {{"Content-Encoding", "gzip"}, {"Vary", "Accept-Encoding"}});
  ASSERT_EQ(w.Code, 304);
  const auto& h = w.SentHeader();
  EXPECT_FALSE(h.Has("Content-Type"));
  EXPECT_FALSE(h.Has("Content-Length"));
  EXPECT_FALSE(h.Has("Content-Encoding"));
  // Vary has to survive, since caches use it to tell which request headers a stored reply depends
  // on.
  EXPECT_EQ(h.Get("Vary"), "Accept-Encoding");
  EXPECT_EQ(h.Get("Last-Modified"), kLastModified);
  // With an entity tag, the tag alone identifies the version.
  auto tagged = Serve("GET", "/css/style.css", {{"If-None-Match", "\"v1\""}}, {{"Etag", "\"v1\""}});
  ASSERT_EQ(tagged.Code, 304);
  EXPECT_FALSE(tagged.SentHeader().Has("Last-Modified"));
}

TEST_F(FileServerTest, SingleRanges) {
  struct Case {
    const char* range;
    Fields more;
    int code;
    const char* contentRange;
    std::string body;
  };
  const Case cases[] = {
      {"bytes=0-4", {}, 206, "bytes 0-4/100", "01234"},
      {"bytes=-3", {}, 206, "bytes 97-99/100", "789"},
      {"bytes=-300", {}, 206, "bytes 0-99/100", kHundred},
      {"bytes=95-", {}, 206, "bytes 95-99/100", "56789"},
      {"bytes=90-200", {}, 206, "bytes 90-99/100", "0123456789"},
      {"bytes= 10 - 11 ", {}, 206, "bytes 10-11/100", "01"},
      {"bytes=100-,200-", {}, 416, "bytes */100", "invalid range: failed to overlap\n"},
      {"bytes=-0", {}, 416, "bytes */100", "invalid range: failed to overlap\n"},
      {"bytes=5-2", {}, 416, "", "invalid range\n"},
      {"bytes=x-2", {}, 416, "", "invalid range\n"},
      {"bytes=5", {}, 416, "", "invalid range\n"},
      {"items=0-1", {}, 416, "", "invalid range\n"},
      {"bytes=0-99,0-99", {}, 200, "", kHundred},
      {"bytes=0-1", {{"If-Range", kLastModified}}, 206, "bytes 0-1/100", "01"},
      {"bytes=0-1", {{"If-Range", "Mon, 16 Jan 2023 16:53:34 GMT"}}, 200, "", kHundred},
      {"bytes=0-1", {{"If-Range", "\"abc\""}}, 200, "", kHundred},
  };
  for (const auto& c : cases) {
    Fields headers = {{"Range", c.range}};
    // An initializer_list cannot be extended, so both sets of headers are copied into a vector and
    // the request is built here instead of through Serve.
    std::vector<std::pair<const char*, std::string>> all(headers.begin(), headers.end());
    all.insert(all.end(), c.more.begin(), c.more.end());
    Request r;
    r.Method = "GET";
    r.Path = "/data.txt";
    for (const auto& [k, v] : all) r.Headers.Add(k, v);
    ResponseRecorder w;
    handler(w, r);
    EXPECT_EQ(w.Code, c.code) << c.range;
    EXPECT_EQ(w.SentHeader().Get("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(w.Body, c.body) << c.range;
    // The body of a 416 is an error message, so Content-Length is compared only for 200 and 206,
    // where it counts the bytes sent and not the file size.
    if (c.code != 416) {
      EXPECT_EQ(w.SentHeader().Get("Content-Length"), std::to_string(c.body.size())) << c.range;
    }
  }
  // An empty file ignores a range it cannot satisfy.
  auto empty = Get("/empty.txt", {{"Range", "bytes=5-"}});
  EXPECT_EQ(empty.Code, 200);
  EXPECT_EQ(empty.Body, "");
}

TEST_F(FileServerTest, SeveralRangesAsMultipartByteranges) {
  auto w = Get("/data.txt", {{"Range", "bytes=0-1, 98-"}});
  ASSERT_EQ(w.Code, 206);
  std::string ctype = w.SentHeader().Get("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  // This must stop the test on failure: the substr that extracts the boundary throws if the header
  // is shorter than the prefix.
  ASSERT_EQ(ctype.substr(0, prefix.size()), prefix);
  std::string b = ctype.substr(prefix.size());
  EXPECT_EQ(b.size(), 60u);
  // The line break before a later delimiter belongs to the delimiter, not to the data, so the
  // first one has none. Each part names its own range, which is why the reply has no
  // Content-Range, and Content-Length counts all this framing as well as the four data bytes.
  std::string want = "--" + b + "\r\nContent-Range: bytes 0-1/100\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01" +
                     "\r\n--" + b + "\r\nContent-Range: bytes 98-99/100\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n89" +
                     "\r\n--" + b + "--\r\n";
  EXPECT_EQ(w.Body, want);
  EXPECT_EQ(w.SentHeader().Get("Content-Length"), std::to_string(want.size()));
  EXPECT_FALSE(w.SentHeader().Has("Content-Range"));
}

TEST_F(FileServerTest, HeadAndContentEncoding) {
  auto head = Serve("HEAD", "/data.txt");
  EXPECT_EQ(head.Code, 200);
  EXPECT_EQ(head.Body, "");
  EXPECT_EQ(head.SentHeader().Get("Content-Length"), "100");
  // A compressing layer in front owns the length of what goes out.
  auto gz = Serve("GET", "/data.txt", {}, {{"Content-Encoding", "gzip"}});
  EXPECT_EQ(gz.Code, 200);
  EXPECT_FALSE(gz.SentHeader().Has("Content-Length"));
  // Only the header was preset and nothing compresses here, so the file's bytes arrive unchanged.
  EXPECT_EQ(gz.Body, kHundred);
}

// A view whose directory cannot be read.
class UnreadableDirFS : public FileSystem {
 public:
  // Opens and reports itself as a directory without trouble and fails only in Readdir, so the
  // handler has already settled on a listing when the error comes.
  class Dir : public File {
   public:
    IOResult Read(std::span<char>) override { return {0, ErrEOF}; }
    Result<FileInfo> Stat() override { return FileInfo{"d", 0, 0644 | kModeDir, Time{}, true}; }
    Result<int64_t> Seek(int64_t, Whence) override { return int64_t{0}; }
    Result<std::vector<FileInfo>> Readdir(int) override { return NewError("input/output error"); }
  };
  // The name arrives cleaned, so the request for "/d/" opens "/d". Any other name, the index page
  // included, does not exist, which sends the handler on to the listing.
  Result<std::unique_ptr<File>> Open(std::string_view name) override {
    if (name == "/d") return std::unique_ptr<File>(new Dir);
    return WrapError("missing", ErrNotExist);
  }
};

TEST(FileServer, UnreadableDirectoryIs500) {
  auto h = FileServer(std::make_shared<UnreadableDirFS>());
  Request r;
  r.Method = "GET";
  // The trailing slash matters: "/d" would be answered with a redirect before the directory was
  // read.
  r.Path = "/d/";
  ResponseRecorder w;
  // Has to be in place before the handler runs, since the message is logged during that call. The
  // client sees only a general text; the cause goes to the log.
  korvane::testing::LogCapture log;
  h(w, r);
  EXPECT_EQ(w.Code, 500);
  EXPECT_EQ(w.Body, "Error reading directory\n");
  EXPECT_NE(log.Text().find("http: error reading directory: input/output error\n"), std::string::npos) << log.Text();
}

TEST(HTTPTime, FormatAndParse) {
  EXPECT_EQ(FormatHTTPTime(kModTime), kLastModified);
  EXPECT_EQ(FormatHTTPTime(std::chrono::system_clock::from_time_t(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
  struct Case {
    const char* text;
    int64_t epoch;  // -1: does not parse
  };
  // The first three rows are one instant in the three accepted forms; the two-digit year 94 is
  // read as 1994. The rejected rows show how strict parsing is: a zone other than GMT, a one-digit
  // day, 31 February, hour 24, a trailing space and empty input all fail.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu, 01 Jan 2037 00:00:00 GMT", 2114380800},
      {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
      {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 31 Feb 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 24:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto t = ParseHTTPTime(c.text);
    if (c.epoch < 0) {
      EXPECT_FALSE(t) << c.text;
    } else {
      // Stops the test when there is no value, because the next line dereferences the optional.
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(std::chrono::system_clock::to_time_t(*t), c.epoch) << c.text;
    }
  }
}

}  // namespace
}  // namespace korvane::platform::http
