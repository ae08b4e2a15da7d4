// Tests of the format registry.
#include <gtest/gtest.h>

#include "pkg/format/format.h"
#include "tests/support/piece_reader.h"

namespace korvane::format {
namespace {

TEST(FromRequest, Queries) {
  struct Case {
    std::string query;
    std::string wantName;  // "" for the empty record
    bool wantOK;
  };
  const Case cases[] = {
      {"", "xlsx-multiple", true},
      {"format=", "xlsx-multiple", true},
      {"format", "xlsx-multiple", true},
      {"other=1", "xlsx-multiple", true},
      {"format=xml", "xml", true},
      {"format=csv", "csv", true},
      {"format=html", "html", true},
      {"format=xlsx-single", "xlsx-single", true},
      {"format=xlsx-multiple", "xlsx-multiple", true},
      {"format=XML", "", false},
      {"format=Csv", "", false},
      {"format=xlsx", "", false},
      {"format=csv%20", "", false},
      {"format=+csv", "", false},
      {"format=c%73v", "csv", true},
      {"format=%63sv", "csv", true},
      {"format=csv&format=html", "csv", true},
      {"format=&format=csv", "xlsx-multiple", true},
      {"format=csv;x=1", "xlsx-multiple", true},
      {"format=%zz", "xlsx-multiple", true},
      {"format=%zz&format=csv", "csv", true},
  };
  for (const auto& c : cases) {
    auto [f, ok] = FromRequest(c.query);
    EXPECT_EQ(ok, c.wantOK) << c.query;
    EXPECT_EQ(f.Name, c.wantName) << c.query;
    if (!ok) {
      EXPECT_EQ(f.Ext, "") << c.query;
      EXPECT_FALSE(f.FromHTML) << c.query;
    }
  }
}

TEST(FromRequest, RequestUsesItsRawQueryOnly) {
  platform::http::Request r;
  r.RawQuery = "format=html";
  r.Path = "/api";
  EXPECT_EQ(FromRequest(r).first.Name, "html");
}

TEST(Registry, Maps) {
  EXPECT_EQ(FromName.size(), 5u);
  ASSERT_EQ(FromExt.size(), 4u);
  EXPECT_EQ(FromExt.at(".xlsx").Name, "xlsx-multiple");
  EXPECT_EQ(FromExt.at(".csv").MIMEType, "text/csv");
  EXPECT_EQ(FromName.at("html").MIMEType, "text/html; charset=utf-8");
  EXPECT_EQ(FromName.at("xlsx-single").MIMEType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

TEST(Registry, IdentityConverterIsTheMarkupItself) {
  auto in = std::make_shared<korvane::testing::PieceReadCloser>("<document>&amp;</document>", SIZE_MAX);
  auto out = XML.FromHTML(in);
  EXPECT_EQ(out.get(), in.get());
  auto all = platform::ReadAll(*out);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "<document>&amp;</document>");
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(in->Closes(), 1);
}

}  // namespace
}  // namespace korvane::format
