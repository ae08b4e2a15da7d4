/*
 * Tests the asset store at three levels. The generated tables are compared with a fixed list of
 * names, with recorded sizes and digests, and with the source files on disk. Asset, MustAsset and
 * AssetDir are then called as the service would call them, and the failure paths run on small gzip
 * members built here, since the real store should hold no damaged data. The last test puts the
 * HTTP file system on top of Asset and AssetDir.
 */
#include "pkg/selmarsh/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "pkg/platform/gzip/gzip.h"
#include "pkg/platform/gzip/reader.h"
#include "pkg/platform/html/escape.h"
#include "pkg/platform/http/fs.h"
#include "pkg/selmarsh/assets_internal.h"

namespace korvane::selmarsh {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The source tree has to be present when the tests run, with node_modules in it, because files are
// read from there for comparison.
const std::string kSource = KORVANE_SOURCE_DIR;

// A file that cannot be opened is reported here, and the empty result then fails the caller's
// comparison as well. Binary mode keeps the bytes of fonts and images unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::array<uint8_t, 32> SHA256(const std::string& s) {
  std::array<uint8_t, 32> d{};
  unsigned int len = 0;
  EXPECT_TRUE(EVP_Digest(s.data(), s.size(), d.data(), &len, EVP_sha256(), nullptr));
  return d;
}

// Listed in byte order, the order that assetIn's binary search needs. A hyphen sorts before a dot,
// so "lato-bold-700-ext.woff2" comes before "lato-bold-700.woff2". Adding or removing a stored
// file means changing this list too.
const std::vector<std::string> kNames = {
    "404.html",
    "api.html",
    "css/bootstrap.min.css",
    "css/selmarsh.css",
    "css/style.css",
    "favicon.ico",
    "fonts/glyphicons-halflings-regular.eot",
    "fonts/glyphicons-halflings-regular.svg",
    "fonts/glyphicons-halflings-regular.ttf",
    "fonts/glyphicons-halflings-regular.woff",
    "fonts/glyphicons-halflings-regular.woff2",
    "fonts/lato-bold-700-ext.ttf",
    "fonts/lato-bold-700-ext.woff2",
    "fonts/lato-bold-700.woff2",
    "fonts/lato-light-300-ext.ttf",
    "fonts/lato-light-300-ext.woff2",
    "fonts/lato-light-300.woff2",
    "fonts/lato-regular-400-ext.ttf",
    "fonts/lato-regular-400-ext.woff2",
    "fonts/lato-regular-400.woff2",
    "fonts/lato.css",
    "images/header-highlight.png",
    "images/korvane-logo-large.png",
    "images/korvane-logo.png",
    "index.html",
    "js/bootstrap.min.js",
    "js/jquery.min.js",
};

TEST(AssetStore, TableHoldsTheFilesInNameOrderEachOneFixedGzipMember) {
  std::vector<std::string> names;
  for (const auto& e : _bindata) names.emplace_back(e.name);
  EXPECT_EQ(names, kNames);
  // The length is given because the header contains zero bytes; without it the string would end
  // after the third byte.
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  for (const auto& e : _bindata) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(e.data.substr(0, 10), header);
    // Exactly one member: the trailer's length is the content's, and nothing follows it.
    auto a = e.func();
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(platform::gzip::Reader::SizeHint(e.data), a->bytes.size());
    EXPECT_EQ(a->info.Name(), e.name);
    // The size in the record is a build-time constant, so this compares it with what decompression
    // really yields.
    EXPECT_EQ(a->info.Size(), static_cast<int64_t>(a->bytes.size()));
    EXPECT_EQ(a->info.Mode(), 0644u);
    EXPECT_EQ(a->info.ModTime(), std::chrono::system_clock::from_time_t(1673888015));
    EXPECT_FALSE(a->info.IsDir());
    EXPECT_EQ(a->info.Sys(), nullptr);
    // Hashing the content again shows that the recorded digest belongs to these bytes and not to
    // another row.
    EXPECT_EQ(a->digest, SHA256(a->bytes));
  }
}

// Compares a sample of files byte for byte with their origin, both from web/ and from the npm
// packages. The names differ for the fonts: "lato-bold-700-ext" comes from
// "lato-latin-ext-700-normal".
TEST(AssetStore, FilesComeFromTheirSources) {
  const std::string npm = kSource + "/node_modules/";
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"css/style.css", kSource + "/web/css/style.css"},
      {"images/header-highlight.png", kSource + "/web/images/header-highlight.png"},
      {"favicon.ico", kSource + "/web/favicon.ico"},
      {"css/bootstrap.min.css", npm + "bootstrap/dist/css/bootstrap.min.css"},
      {"fonts/glyphicons-halflings-regular.woff2", npm + "bootstrap/dist/fonts/glyphicons-halflings-regular.woff2"},
      {"js/jquery.min.js", npm + "jquery/dist/jquery.min.js"},
      {"fonts/lato-regular-400.woff2", npm + "@fontsource/lato/files/lato-latin-400-normal.woff2"},
      {"fonts/lato-bold-700-ext.woff2", npm + "@fontsource/lato/files/lato-latin-ext-700-normal.woff2"},
  };
  for (const auto& c : cases) {
    auto got = Asset(c.name);
    ASSERT_TRUE(got) << c.name;
    // A plain truth check keeps whole binary files out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(*got == ReadFile(c.path)) << c.name;
  }
  // This .ttf is not compared with a source file; its first four bytes are checked instead. They
  // include zeros, so the expected string needs its length.
  EXPECT_EQ(Asset("fonts/lato-light-300-ext.ttf")->substr(0, 4), std::string("\0\1\0\0", 4));
  EXPECT_THAT(*Asset("js/bootstrap.min.js"), ::testing::HasSubstr("Bootstrap v3.3.4"));
  EXPECT_THAT(*Asset("js/jquery.min.js"), ::testing::HasSubstr("jQuery v1.11.1"));
}

// The address is put into these pages at build time, in HTML-escaped form, so the expected text is
// escaped the same way. The second check catches a placeholder that was left unreplaced.
TEST(AssetStore, PagesCarryTheSupportAddress) {
  for (const char* page : {"404.html", "api.html"}) {
    auto html = Asset(page);
    ASSERT_TRUE(html);
    EXPECT_THAT(*html, ::testing::HasSubstr("mailto:" + platform::html::EscapeString(KORVANE_SUPPORT_EMAIL))) << page;
    EXPECT_THAT(*html, ::testing::Not(::testing::HasSubstr("@KORVANE_"))) << page;
  }
}

// A backslash works as a slash, but nothing else is normalised: a leading slash, other letter case
// or a trailing space makes a name unknown. A directory such as "css" is not in the table of
// files. Messages show the name as passed, so "css\nope.css" keeps its backslash and the empty
// name leaves two spaces in a row.
TEST(AssetStore, AssetNames) {
  const std::string style = ReadFile(kSource + "/web/css/style.css");
  EXPECT_EQ(*Asset("css/style.css"), style);
  EXPECT_EQ(*Asset("css\\style.css"), style);
  struct Case {
    const char* name;
    const char* want;
  };
  const Case missing[] = {
      {"/images/header-highlight.png", "Asset /images/header-highlight.png not found"},
      {"CSS/style.css", "Asset CSS/style.css not found"},
      {"css", "Asset css not found"},
      {"css\\nope.css", "Asset css\\nope.css not found"},
      {"", "Asset  not found"},
      {"css/style.css ", "Asset css/style.css  not found"},
  };
  for (const auto& c : missing) {
    auto got = Asset(c.name);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(AssetStore, EveryReadReturnsItsOwnBuffer) {
  auto a = Asset("css/selmarsh.css");
  auto b = Asset("css/selmarsh.css");
  ASSERT_TRUE(a && b);
  // The write to the first character below needs content to be there.
  ASSERT_FALSE(a->empty());
  EXPECT_NE(a->data(), b->data());
  (*a)[0] = '#';
  EXPECT_NE(*a, *b);
  // A third read still equals the untouched copy, so the change to the first one did not reach the
  // store.
  EXPECT_EQ(*Asset("css/selmarsh.css"), *b);
}

TEST(AssetStore, MustAsset) {
  EXPECT_EQ(MustAsset("index.html"), *Asset("index.html"));
  // The call ends its process, so EXPECT_EXIT runs it in a child process and matches the pattern
  // against the child's standard error. The parentheses are escaped because the pattern is a
  // regular expression.
  EXPECT_EXIT(MustAsset("no/such.html"), ::testing::ExitedWithCode(2),
              "^asset: Asset\\(no/such.html\\): Asset no/such.html not found\n$");
}

TEST(AssetStore, AssetDir) {
  EXPECT_THAT(*AssetDir(""), UnorderedElementsAre("404.html", "api.html", "css", "favicon.ico", "fonts", "images",
                                                  "index.html", "js"));
  EXPECT_THAT(*AssetDir("css"), UnorderedElementsAre("bootstrap.min.css", "selmarsh.css", "style.css"));
  EXPECT_EQ(AssetDir("fonts")->size(), 15u);
  EXPECT_EQ(AssetDir("images")->size(), 3u);
  EXPECT_THAT(*AssetDir("js"), UnorderedElementsAre("bootstrap.min.js", "jquery.min.js"));
  // These fail for different reasons. "css/style.css" ends on a file, "fonts/lato.css/x" tries to
  // go below one, and "/css", "css/" and "css//" contain an empty path element that no child
  // matches.
  for (const char* name : {"css/style.css", "/css", "css/", "css//", "nope", "CSS", "js/x", "fonts/lato.css/x"}) {
    auto got = AssetDir(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), std::string("Asset ") + name + " not found");
  }
}

// A stored member damaged in different ways, behind a table of its own.
std::string Member(const std::string& content) {
  platform::StringWriter dst;
  platform::gzip::Writer w(dst);
  EXPECT_FALSE(w.Write(content).err);
  // Close writes the gzip trailer, so it has to come before the output is taken.
  EXPECT_FALSE(w.Close());
  return dst.str();
}

// The accessors below take no arguments and therefore read their data from namespace scope, where
// it also outlives the views handed to newAsset.
const std::string kGood = Member("p { margin: 0 }");
const std::string kBadCRC = [] {
  std::string s = Member("p { margin: 0 }");
  // A gzip member ends with four bytes of checksum and four of length. The sixth byte from the end
  // belongs to the checksum, so one flipped bit there leaves the compressed data and the length
  // intact.
  s[s.size() - 6] ^= 0x40;
  return s;
}();

// 15 is the length of "p { margin: 0 }".
platform::Result<asset> goodAccessor() { return newAsset(kGood, "ok.css", 15, {}); }
platform::Result<asset> badAccessor() { return newAsset(kBadCRC, "bad\".css", 15, {}); }

// Empty data is a plain EOF, while a member cut by three bytes ends inside its trailer and gives
// an unexpected EOF. The tab in the name shows that the message quotes it.
TEST(AssetStore, ReadFailures) {
  struct Case {
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"", "read \"a\\tb\": EOF"},
      {"plain text, not gzip", "read \"a\\tb\": gzip: invalid header"},
      {kGood.substr(0, kGood.size() - 3), "read \"a\\tb\": unexpected EOF"},
      {kBadCRC, "read \"a\\tb\": gzip: invalid checksum"},
  };
  for (const auto& c : cases) {
    auto got = bindataRead(c.data, "a\tb");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().cause());
  }
  // Twelve bytes hold the ten-byte header and little more, so the data breaks off in the
  // compressed part. Is finds the decoder's error beneath the added "read" text.
  EXPECT_TRUE(bindataRead(kGood.substr(0, 12), "x").error().Is(platform::ErrUnexpectedEOF));
  EXPECT_EQ(*bindataRead(kGood, "x"), "p { margin: 0 }");

  // Kept in name order, as assetIn searches this table just as it does the real one.
  const bindataEntry table[] = {{"bad\".css", badAccessor, kBadCRC}, {"ok.css", goodAccessor, kGood}};
  EXPECT_EQ(*assetIn(table, "ok.css"), "p { margin: 0 }");
  auto got = assetIn(table, "bad\".css");
  ASSERT_FALSE(got);
  // The name appears twice in different forms: as passed in the outer message, and quoted with an
  // escaped quotation mark in the inner one.
  EXPECT_EQ(got.error().message(), "Asset bad\".css can't read by error: read \"bad\\\".css\": gzip: invalid checksum");
  // assetIn copies the text of the inner error and does not link it, unlike bindataRead.
  EXPECT_FALSE(got.error().cause());
}

TEST(AssetStore, FileViewOverTheStore) {
  // Differs from the modification time in the store's records, so the ModTime check below shows
  // that the view reports the time it was given.
  const auto start = std::chrono::system_clock::from_time_t(1750000000);
  auto fs = platform::http::NewAssetFS(Asset, AssetDir, "", start);

  // The view accepts a leading slash, which Asset itself refuses.
  auto png = fs->Open("/images/header-highlight.png");
  ASSERT_TRUE(png) << png.error().message();
  auto info = (*png)->Stat();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name, "header-highlight.png");
  EXPECT_EQ(info->Size, static_cast<int64_t>(ReadFile(kSource + "/web/images/header-highlight.png").size()));
  EXPECT_EQ(info->ModTime, start);
  EXPECT_EQ(info->Mode, 0644u);
  EXPECT_EQ((*png)->Readdir(0).error().message(), "not a directory");

  auto css = fs->Open("/css");
  ASSERT_TRUE(css);
  EXPECT_TRUE((*css)->Stat()->IsDir);
  auto entries = (*css)->Readdir(0);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    EXPECT_FALSE(e.IsDir) << e.Name;
    names.push_back(e.Name);
  }
  // AssetDir promises no order, so the names are sorted before the ordered comparison.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("bootstrap.min.css", "selmarsh.css", "style.css"));

  auto root = fs->Open("/");
  ASSERT_TRUE(root);
  auto top = (*root)->Readdir(-1);
  ASSERT_TRUE(top);
  std::vector<std::string> dirs;
  for (const auto& e : *top) {
    // The root also holds files such as "index.html"; keeping the directories alone tests that the
    // view tells the two apart.
    if (e.IsDir) dirs.push_back(e.Name);
  }
  std::sort(dirs.begin(), dirs.end());
  EXPECT_THAT(dirs, ElementsAre("css", "fonts", "images", "js"));

  // A missing file, a path below a file and an unknown top-level name must all count as "not
  // exist", so that callers need not know the store's own message.
  for (const char* missing : {"/css/missing.css", "/css/style.css/x", "/nope"}) {
    auto f = fs->Open(missing);
    ASSERT_FALSE(f) << missing;
    EXPECT_TRUE(platform::http::IsNotExist(f.error())) << missing << ": " << f.error().message();
  }
}

}  // namespace
}  // namespace korvane::selmarsh
