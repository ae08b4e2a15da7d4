#include "extract/markup.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include "extract/meta.h"

namespace korvane::extract {
namespace {

TEST(Markup, Escaping) {
  struct {
    std::string in, text, attr;
  } cases[] = {
      {"a&b", "a&amp;b", "a&amp;b"},
      {"<x>", "&lt;x&gt;", "&lt;x&gt;"},
      {"\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
      {"t\x01\x7f\tz", "tz", "tz"},
      {"1,234 €", "1,234 €", "1,234 €"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeText(c.in), c.text) << c.in;
    EXPECT_EQ(EscapeAttribute(c.in), c.attr) << c.in;
  }
}

TEST(Markup, PageWithGridFillsEmptyPositions) {
  Grid g{{{3, {{0, 1, "a<b"}, {2, 1, "c"}}}, {3, {{1, 2, "wide"}}}, {3, {}},
          {1, {{0, 1, "two\nlines & more"}}}}};
  EXPECT_EQ(PageMarkup(2, g, "r&d.pdf"),
            "<page number=\"2\">\n"
            "<table id=\"page-2-table-1\" data-filename=\"r&amp;d.pdf\" data-page=\"2\" "
            "data-table=\"1\">\n"
            "<tr><td>a&lt;b</td><td></td><td>c</td></tr>\n"
            "<tr><td></td><td colspan=\"2\">wide</td></tr>\n"
            "<tr><td></td><td></td><td></td></tr>\n"
            "<tr><td>two<br/>lines &amp; more</td></tr>\n"
            "</table>\n</page>\n");
  EXPECT_EQ(PageMarkup(1, Grid{}, "x.pdf"), "<page number=\"1\">\n</page>\n");
}

TEST(Markup, BaseName) {
  std::pair<const char*, const char*> cases[] = {
      {"/tmp/scan.pdf_123", "scan.pdf_123"}, {"a.pdf", "a.pdf"}, {"dir/sub/", "sub"},
      {"", "."}, {"///", "/"}, {"/a", "a"}, {"dir//", "dir"}, {"/", "/"}};
  for (auto [in, want] : cases) EXPECT_EQ(BaseName(in), want) << in;
}

TEST(Meta, EncodesVersionThenMap) {
  std::string out = EncodeMeta(Meta{7, "Writer", "Maker \xe2\x82\xac", ""});
  size_t off = 0;
  msgpack::object_handle version = msgpack::unpack(out.data(), out.size(), off);
  EXPECT_EQ(version.get().as<int>(), 1);
  msgpack::object_handle map = msgpack::unpack(out.data(), out.size(), off);
  EXPECT_EQ(off, out.size());
  auto m = map.get().as<std::map<std::string, msgpack::object>>();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m["Pages"].as<int64_t>(), 7);
  EXPECT_EQ(m["Creator"].type, msgpack::type::STR);
  EXPECT_EQ(m["Creator"].as<std::string>(), "Writer");
  EXPECT_EQ(m["Producer"].as<std::string>(), "Maker \xe2\x82\xac");
  EXPECT_EQ(m["Error"].as<std::string>(), "");
}

}  // namespace
}  // namespace korvane::extract
