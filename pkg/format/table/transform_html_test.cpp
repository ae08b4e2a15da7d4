// Tests of the HTML fragment output.
#include <thread>

#include <gtest/gtest.h>

#include "pkg/format/table/transform_html.h"
#include "pkg/platform/pipe.h"
#include "tests/support/log_capture.h"
#include "tests/support/piece_reader.h"

namespace korvane::format::table {
namespace {

using platform::Error;

// The markup as a closable input whose Close fails.
std::shared_ptr<platform::ReadCloser> Markup(std::string s) {
  return std::make_shared<korvane::testing::PieceReadCloser>(std::move(s), SIZE_MAX, platform::ErrEOF,
                                                             platform::NewError("markup close result"));
}

struct Result {
  std::string out;
  std::string err;  // "<nil>" at the normal end
};

Result Convert(const std::string& markup) {
  auto s = TransformHTMLPipeForOutput(Markup(markup));
  Result res;
  char buf[512];
  for (;;) {
    auto r = s->Read(buf);
    res.out.append(buf, r.n);
    if (r.err) {
      res.err = r.err == platform::ErrEOF ? "<nil>" : r.err.message();
      break;
    }
  }
  (void)s->Close();
  return res;
}

const std::string kTable = "<table class=\"table table-striped table-bordered\">";

TEST(TransformHTML, Fragments) {
  const std::string notice(kNoTablesNotice);
  struct Case {
    std::string name, markup, wantOut, wantErr;
  };
  const Case cases[] = {
      {"one table",
       "<document page-count=\"1\">\n<page number=\"3\">\n<table id=\"t1\" data-page=\"3\">\n"
       "<tr><td colspan=\"1\">a</td> <td>b</td></tr>\n</table>\n</page>\n</document>\n",
       "\n<h2 class=\"pagenumber\">Page 3</h2>\n" + kTable + "\n<tr><td colspan=\"1\">a</td> <td>b</td></tr>\n</table>\n\n\n",
       "<nil>"},
      {"page without table", "<page number=\"2\"></page>", "<h2 class=\"pagenumber\">Page 2</h2>" + notice, "<nil>"},
      {"only tables after the page's own start count",
       "<page number=\"1\"><table></table></page><page number=\"2\"></page>",
       "<h2 class=\"pagenumber\">Page 1</h2>" + kTable + "</table><h2 class=\"pagenumber\">Page 2</h2>" + notice,
       "<nil>"},
      {"page numbers", "<page><page number=\"x\"><page number=\"010\"><page number=\"12abc\"><page number=1 number=2>",
       "<h2 class=\"pagenumber\">Page -1</h2><h2 class=\"pagenumber\">Page -1</h2>"
       "<h2 class=\"pagenumber\">Page 8</h2><h2 class=\"pagenumber\">Page 12</h2><h2 class=\"pagenumber\">Page 1</h2>",
       "<nil>"},
      {"references and letter case stay as written", "<TR><Td CLASS=\"x\">a &amp; b&lt;</Td></TR>",
       "<TR><Td CLASS=\"x\">a &amp; b&lt;</Td></TR>", "<nil>"},
      {"self-closing br, comment, doctype", "<!DOCTYPE x><!-- c --><td>a<br/>b<br />c</td>",
       "<!DOCTYPE x><!-- c --><td>a<br/>b<br />c</td>", "<nil>"},
      {"rowspan and nested td", "<td rowspan=\"2\"><td>x</td></td>", "<td rowspan=\"2\"><td>x</td></td>", "<nil>"},
      {"spans at the 64-bit extremes are copied",
       "<td colspan=\"-9223372036854775808\">a</td><td colspan=\"9223372036854775807\">b</td><td colspan=\"1e99\">",
       "<td colspan=\"-9223372036854775808\">a</td><td colspan=\"9223372036854775807\">b</td><td colspan=\"1e99\">",
       "<nil>"},
      {"br without slash", "<td>a<br>b</td>", "<td>a", "korvane-html emitted an unexpected tag: \"br\""},
      {"span", "<td><SPAN>", "<td>", "korvane-html emitted an unexpected tag: \"span\""},
      {"encrypted", "<exception type=\"GError\" data=\"Document is encrypted\"></exception>", "", "PDF encrypted"},
      {"damaged", "<exception type=\"GError\" data=\"PDF document is damaged\">", "", "PDF damaged"},
      {"catalog", "<exception type=\"GError\" data=\"Failed to read the document catalog\">", "", "PDF damaged"},
      {"assertion", "<exception type=\"AssertionError\" data=\"x &quot;y&quot;\">", "",
       "korvane-html encountered an exception: \"data=\\\"x \\\\\\\"y\\\\\\\"\\\"\""},
      {"other GError", "<exception type=\"GError\" data=\"boom\">", "",
       "korvane-html encountered an exception: \"unknown, data=\\\"boom\\\"\""},
      {"no type, last data wins", "<exception data=\"a\" data=\"b\">", "",
       "korvane-html encountered an exception: \"unknown, data=\\\"b\\\"\""},
      {"exception after the document end", "<document><page number=\"1\"></page></document>\n<exception type=\"x\">",
       "<h2 class=\"pagenumber\">Page 1</h2>" + notice + "\n",
       "korvane-html encountered an exception: \"unknown, data=\\\"\\\"\""},
      {"truncated", "<td>a</td><truncated>", "<td>a</td>", "korvane-html got more pages than requested"},
      {"markup that stops early", "<document><page number=\"1\"><table><tr><td>a", "<h2 class=\"pagenumber\">Page 1</h2>" +
       kTable + "<tr><td>a", "<nil>"},
      // The element the service appends when korvane-html is missing: the value of data ends at
      // the first escaped quote, so the message quotes the text up to its backslash.
      {"the service's own exception element",
       "<exception filename=\"a.pdf\" type=\"internal\" data=\"exec: \\\"korvane-html\\\": executable file not found "
       "in $PATH\" style=\"display: none\"></exception>\n",
       "", "korvane-html encountered an exception: \"unknown, data=\\\"exec: \\\\\\\\\\\"\""},
  };
  for (const auto& c : cases) {
    korvane::testing::LogCapture log;
    Result res = Convert(c.markup);
    EXPECT_EQ(res.out, c.wantOut) << c.name;
    EXPECT_EQ(res.err, c.wantErr) << c.name;
    bool unexpected = c.wantErr.find("unexpected tag") != std::string::npos;
    EXPECT_EQ(log.Messages().size(), unexpected ? 1u : 0u) << c.name;
  }
}

TEST(TransformHTML, NoticeBlockBytes) {
  Result res = Convert("<page></page>");
  const std::string want =
      "<h2 class=\"pagenumber\">Page -1</h2>"
      "\n\t\t<div class=\"notables\">\n\t\t<h3>\n\t\tNo tables detected on page\n\t\t</h3>\n"
      "\t\t<p>This page does not count towards your usage.</p>\n"
      "\t\t<p><a href=\"/faq#ocr\">Help with scanned PDFs and OCR</a></p>\n\t\t</div>\n\t\t\n";
  EXPECT_EQ(res.out, want);
  EXPECT_EQ(kNoTablesNotice.size(), 199u);
}

TEST(TransformHTML, UnexpectedTagLogLine) {
  korvane::testing::LogCapture log;
  Result res = Convert("<html>");
  EXPECT_EQ(res.err, "korvane-html emitted an unexpected tag: \"html\"");
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"ERROR unexpected tag: html"});
}

TEST(TransformHTML, StreamsTokenByToken) {
  // Each token reaches the reader as its own piece.
  auto s = TransformHTMLPipeForOutput(Markup("<tr><td>a</td></tr>"));
  std::vector<std::string> pieces;
  char buf[512];
  for (;;) {
    auto r = s->Read(buf);
    if (r.n) pieces.emplace_back(buf, r.n);
    if (r.err) break;
  }
  (void)s->Close();
  EXPECT_EQ(pieces, (std::vector<std::string>{"<tr>", "<td>", "a", "</td>", "</tr>"}));
}

TEST(TransformHTML, CloseBeforeTheEndStopsTheThread) {
  auto [r, w] = platform::NewPipe();
  struct Input : platform::ReadCloser {
    std::shared_ptr<platform::PipeReader> r;
    platform::IOResult Read(std::span<char> p) override { return r->Read(p); }
    Error Close() override {
      (void)r->Close();
      return platform::NewError("input close result");
    }
  };
  auto in = std::make_shared<Input>();
  in->r = r;
  // The producer writes until its write fails, which only closing the stream can cause.
  std::thread producer([w = w] {
    while (!w->Write("<td>x</td>").err) {
    }
  });
  auto s = TransformHTMLPipeForOutput(in);
  char buf[64];
  ASSERT_FALSE(s->Read(buf).err);
  EXPECT_EQ(s->Close().message(), "input close result");
  producer.join();
}

TEST(TransformHTML, ReadErrorOfTheInput) {
  struct Broken : platform::ReadCloser {
    platform::IOResult Read(std::span<char>) override { return {0, platform::NewError("disk gone")}; }
    Error Close() override { return {}; }
  };
  auto s = TransformHTMLPipeForOutput(std::make_shared<Broken>());
  char buf[8];
  EXPECT_EQ(s->Read(buf).err.message(), "disk gone");
  EXPECT_FALSE(s->Close());
}

}  // namespace
}  // namespace korvane::format::table
