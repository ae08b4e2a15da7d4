// The page templates as the asset store holds them: they parse, the API page's endpoint sits in
// its eight places with the right queries and is escaped when filled in, and every page is a
// complete document whose own files are referenced from the site root and are in the store; the
// artwork has the sizes and kinds of image the pages and browsers expect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kainjow/mustache.hpp>

#include <regex>
#include <string>
#include <vector>

#include "pkg/selmarsh/assets.h"

namespace korvane::selmarsh {
namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;
using ::testing::HasSubstr;

const char* const kPages[] = {"index.html", "api.html", "404.html"};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) n++;
  return n;
}

TEST(PageTemplates, ParseAndRenderPagesWithoutData) {
  for (const char* page : kPages) {
    std::string text = MustAsset(page);
    mustache tmpl(text);
    ASSERT_TRUE(tmpl.is_valid()) << page << ": " << tmpl.error_message();
    if (std::string(page) != "api.html") {
      EXPECT_EQ(tmpl.render(data()), text) << page << " has placeholders";
    }
  }
}

TEST(PageTemplates, EndpointInItsEightPlacesWithItsQueries) {
  const std::string api = MustAsset("api.html");
  std::vector<std::string> queries;
  const std::string tag = "{{apiEndpoint}}";
  for (size_t at = api.find(tag); at != std::string::npos; at = api.find(tag, at + 1)) {
    std::string after = api.substr(at + tag.size(), 32);
    queries.push_back(after.rfind("?format=", 0) == 0 ? after.substr(0, after.find_first_of("\" <")) : "");
  }
  EXPECT_THAT(queries, ::testing::ElementsAre("", "?format=xml", "?format=xlsx-single", "?format=xlsx-single",
                                              "?format=xml", "?format=xml", "?format=xlsx-single", "?format=xml"));
  // Usage paragraph, the two cURL lines, then one example each in this order.
  std::vector<size_t> sections;
  for (const char* id : {"id=\"usage\"", "id=\"formats\"", "id=\"python\"", "id=\"php\"", "id=\"csharp\"",
                         "id=\"vba\"", "id=\"java\"", "id=\"r\""}) {
    sections.push_back(api.find(id));
    ASSERT_NE(sections.back(), std::string::npos) << id;
  }
  std::vector<size_t> tags;
  for (size_t at = api.find(tag); at != std::string::npos; at = api.find(tag, at + 1)) tags.push_back(at);
  ASSERT_EQ(tags.size(), 8u);
  const size_t section_of_tag[] = {0, 0, 1, 2, 3, 4, 5, 6};
  for (size_t i = 0; i < tags.size(); i++) {
    EXPECT_GT(tags[i], sections[section_of_tag[i]]) << "place " << i;
    EXPECT_LT(tags[i], sections[section_of_tag[i] + 1]) << "place " << i;
  }
}

TEST(PageTemplates, EndpointIsEscaped) {
  mustache tmpl(MustAsset("api.html"));
  const std::string page = tmpl.render({"apiEndpoint", "http://a&b<c>\"'/api"});
  EXPECT_EQ(Count(page, "http://a&amp;b&lt;c&gt;&quot;&apos;/api"), 8u);
  EXPECT_EQ(Count(page, "a&b"), 0u);
  EXPECT_THAT(page, HasSubstr("http://a&amp;b&lt;c&gt;&quot;&apos;/api?format=xlsx-single"));
}

TEST(PageTemplates, CompleteDocumentsWithRootReferencesToStoredFiles) {
  const std::regex ref(R"re((?:src|href)="([^"]*)")re");
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const std::string html = MustAsset(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
    EXPECT_THAT(html, HasSubstr("<meta charset=\"utf-8\">"));
    EXPECT_THAT(html, HasSubstr("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
    EXPECT_THAT(html, HasSubstr("<link rel=\"icon\" href=\"/favicon.ico\">"));
    EXPECT_THAT(html, HasSubstr("</body>\n</html>\n"));
    for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0 || target.rfind("#", 0) == 0 ||
          target == "/" || target == "/api") {
        continue;
      }
      ASSERT_EQ(target.rfind("/", 0), 0u) << target << " is not referenced from the root";
      EXPECT_TRUE(Asset(target.substr(1))) << target << " is not in the store";
    }
  }
}

TEST(PageTemplates, ScriptsOnlyWhereTheHeaderNeedsThemJQueryFirst) {
  EXPECT_EQ(Count(MustAsset("index.html"), "<script"), 0u);
  EXPECT_EQ(Count(MustAsset("index.html"), "id=\"header\""), 0u);
  for (const char* page : {"api.html", "404.html"}) {
    const std::string html = MustAsset(page);
    const size_t jquery = html.find("<script src=\"/js/jquery.min.js\"></script>");
    const size_t bootstrap = html.find("<script src=\"/js/bootstrap.min.js\"></script>");
    ASSERT_NE(jquery, std::string::npos) << page;
    ASSERT_NE(bootstrap, std::string::npos) << page;
    EXPECT_LT(jquery, bootstrap) << page;
  }
}

uint32_t BE32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint8_t(s[at + 3]);
}
uint32_t LE16(const std::string& s, size_t at) { return uint8_t(s[at]) | (uint32_t(uint8_t(s[at + 1])) << 8); }

TEST(PageArtwork, SizesAndKinds) {
  struct Case {
    const char* name;
    uint32_t width, height;
    int colour_type;  // PNG: 6 RGBA, 3 palette
  };
  const Case pngs[] = {
      {"images/korvane-logo-large.png", 977, 260, 6},
      {"images/korvane-logo.png", 241, 64, 3},
      {"images/header-highlight.png", 184, 100, 3},
  };
  for (const auto& c : pngs) {
    const std::string png = MustAsset(c.name);
    ASSERT_GT(png.size(), 33u) << c.name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << c.name;
    EXPECT_EQ(BE32(png, 16), c.width) << c.name;
    EXPECT_EQ(BE32(png, 20), c.height) << c.name;
    EXPECT_EQ(png[25], c.colour_type) << c.name;
  }
  // One 32 x 32 image of 32 bits per pixel: directory, bitmap header, pixels and the AND mask.
  const std::string ico = MustAsset("favicon.ico");
  ASSERT_EQ(ico.size(), 6u + 16 + 40 + 32 * 32 * 4 + 32 * 4);
  EXPECT_EQ(LE16(ico, 0), 0u);
  EXPECT_EQ(LE16(ico, 2), 1u);
  EXPECT_EQ(LE16(ico, 4), 1u);
  EXPECT_EQ(uint8_t(ico[6]), 32);
  EXPECT_EQ(uint8_t(ico[7]), 32);
  EXPECT_EQ(LE16(ico, 12), 32u);
  EXPECT_EQ(LE16(ico, 18), 22u);  // image offset, low half
  EXPECT_EQ(LE16(ico, 22), 40u);  // BITMAPINFOHEADER
  EXPECT_EQ(LE16(ico, 22 + 14), 32u);
}

}  // namespace
}  // namespace korvane::selmarsh
