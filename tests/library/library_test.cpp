// End-to-end tests of the table conversion library: the korvane-html runner feeding each output
// format through an in-memory pipe, as the conversion endpoint joins them, with fake
// korvane-html, leafpress and xlsxforge scripts first on PATH.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/format/format.h"
#include "pkg/format/pdf/info.h"
#include "pkg/format/pdf/tables.h"
#include "pkg/platform/command.h"
#include "pkg/platform/pipe.h"
#include "pkg/util/util.h"
#include "tests/support/fake_programs.h"
#include "tests/support/leak_check.h"
#include "tests/support/log_capture.h"

namespace korvane {
namespace {

using platform::Error;

struct Conversion {
  std::string out;
  std::string readErr;  // "<nil>" at the normal end
  std::string closeErr;
};

// Runs korvane-html into a pipe on a thread of its own and reads the format's output, closing
// it after `stopAfter` bytes at the latest. Joins the runner's thread, so a run that did not end
// would hang the test.
Conversion Convert(const format::Format& f, size_t stopAfter = std::string::npos) {
  auto [r, w] = platform::NewPipe();
  std::thread runner([w = w] {
    format::pdf::TablesToXML(w, "/tmp/upload-1/scan.pdf");
    util::LogCloseError([&] { return w->Close(); }, "xmlW.Close");
  });
  auto content = f.FromHTML(r);
  Conversion c;
  char buf[4096];
  for (;;) {
    auto res = content->Read(std::span<char>(buf, std::min(sizeof buf, stopAfter - c.out.size())));
    c.out.append(buf, res.n);
    if (res.err) {
      c.readErr = res.err == platform::ErrEOF ? "<nil>" : res.err.message();
      break;
    }
    if (c.out.size() >= stopAfter) {
      c.readErr = "stopped";
      break;
    }
  }
  c.closeErr = content->Close().message();
  runner.join();
  return c;
}

using LibraryTest = testing::LeakCheckTest;

const std::string kDoc =
    "<document page-count=\"1\">\n<page number=\"1\">\n<table id=\"t\">\n<tr><td>a</td><td>b</td></tr>\n</table>\n"
    "</page>\n</document>\n";
const std::string kFragment = "\n<h2 class=\"pagenumber\">Page 1</h2>\n<table class=\"table table-striped "
                              "table-bordered\">\n<tr><td>a</td><td>b</td></tr>\n</table>\n\n\n";

std::string Appended(const std::string& dataQuoted) {
  return "<exception filename=\"scan.pdf\" type=\"internal\" data=" + dataQuoted +
         " style=\"display: none\"></exception>\n";
}

TEST_F(LibraryTest, OutputsReadTheMarkupDifferently) {
  struct Case {
    std::string name;
    std::string script;  // korvane-html; empty: missing
    const format::Format* f;
    Conversion want;
  };
  const std::string exit1 = "printf '%s' '" + kDoc + "'; exit 1";
  const std::string cut = "printf '<document><page number=\"1\"><table><tr><td>a'";
  const std::string inside = "printf '<document><page number=\"1\"><table><tr><td>a</td></tr>"
                             "<exception type=\"GError\" data=\"PDF document is damaged\"></exception>'";
  const std::string exceptionExit1 =
      "korvane-html encountered an exception: \"unknown, data=\\\"exit status 1\\\"\"";
  const Case cases[] = {
      {"xml passes everything", exit1, &format::XML, {kDoc + Appended("\"exit status 1\""), "<nil>", "<nil>"}},
      {"html: exception after a whole document", exit1, &format::HTML, {kFragment, exceptionExit1, "<nil>"}},
      {"csv never reads past the document", exit1, &format::CSV, {"a,b\n", "<nil>", "<nil>"}},
      {"csv: markup cut short", cut, &format::CSV, {"", "while tokenizing: unexpected EOF", "<nil>"}},
      {"html: markup cut short ends normally", cut, &format::HTML,
       {"<h2 class=\"pagenumber\">Page 1</h2><table class=\"table table-striped table-bordered\"><tr><td>a", "<nil>",
        "<nil>"}},
      {"csv: exception inside the document", inside, &format::CSV,
       {"a\n", "while tokenizing: ...", "<nil>"}},
      {"html: exception inside the document", inside, &format::HTML,
       {"<h2 class=\"pagenumber\">Page 1</h2><table class=\"table table-striped table-bordered\"><tr><td>a</td></tr>",
        "PDF damaged", "<nil>"}},
      {"xml: korvane-html missing", "", &format::XML,
       {Appended("\"exec: \\\"korvane-html\\\": executable file not found in $PATH\""), "<nil>", "<nil>"}},
      {"html: korvane-html missing", "", &format::HTML,
       {"", "korvane-html encountered an exception: \"unknown, data=\\\"exec: \\\\\\\\\\\"\"", "<nil>"}},
  };
  for (const auto& c : cases) {
    testing::FakePrograms fakes;
    if (!c.script.empty()) fakes.Add("korvane-html", c.script);
    testing::LogCapture log;
    Conversion got = Convert(*c.f);
    EXPECT_EQ(got.out, c.want.out) << c.name;
    if (c.want.readErr.ends_with("...")) {
      EXPECT_TRUE(got.readErr.starts_with(c.want.readErr.substr(0, c.want.readErr.size() - 3))) << got.readErr;
    } else {
      EXPECT_EQ(got.readErr, c.want.readErr) << c.name;
    }
    EXPECT_EQ(got.closeErr, c.want.closeErr) << c.name;
  }
}

TEST_F(LibraryTest, ClosingEarlyEndsKorvaneHTML) {
  // korvane-html that would write for ever: every format's close must end it.
  const format::Format* formats[] = {&format::XML, &format::HTML, &format::CSV};
  for (const auto* f : formats) {
    testing::FakePrograms fakes;
    fakes.Add("korvane-html",
              "printf '<document>'; while :; do printf '<page number=\"1\"><table><tr><td>x</td></tr></table></page>\\n'; "
              "done");
    testing::LogCapture log;
    Conversion got = Convert(*f, 10000);
    EXPECT_EQ(got.readErr, "stopped") << f->Name;
    auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "parallel-korvane-html fail: signal: broken pipe"), lines.end())
        << f->Name;
    EXPECT_EQ(lines.back(), "writeExceptionTag: io: read/write on closed pipe") << f->Name;
  }
}

TEST_F(LibraryTest, XLSXFormatsThroughTheBridge) {
  testing::FakePrograms fakes;
  fakes.Add("korvane-html", "printf '%s' '" + kDoc + "'");
  // A fake xlsxforge that reads all markup, then writes its argument and the markup's size.
  fakes.Add("xlsxforge", "n=$(wc -c); printf '%s %s' \"$1\" $n");
  Conversion single = Convert(format::XLSXSingleSheet);
  EXPECT_EQ(single.out, "single " + std::to_string(kDoc.size()));
  EXPECT_EQ(single.closeErr, "<nil>");
  Conversion multiple = Convert(format::XLSXMultipleSheets);
  EXPECT_EQ(multiple.out, "multiple " + std::to_string(kDoc.size()));
  EXPECT_EQ(multiple.closeErr, "<nil>");
}

TEST_F(LibraryTest, XLSXWithXlsxforgeMissing) {
  testing::FakePrograms fakes;
  fakes.Add("korvane-html", "while :; do printf '<document>\\n'; done");
  testing::LogCapture log;
  Conversion got = Convert(format::XLSXMultipleSheets);
  const std::string notFound = "exec: \"xlsxforge\": executable file not found in $PATH";
  EXPECT_EQ(got.readErr, notFound);
  EXPECT_EQ(got.closeErr, notFound);
  // The closed markup pipe ended korvane-html (the runner's thread was joined).
  auto lines = log.Messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "parallel-korvane-html fail: signal: broken pipe"), lines.end());
}

TEST_F(LibraryTest, XLSXClosedEarlyKillsXlsxforge) {
  testing::FakePrograms fakes;
  fakes.Add("korvane-html", "printf '%s' '" + kDoc + "'");
  fakes.Add("xlsxforge", "cat >/dev/null; printf 'PK'; exec sleep 100");
  Conversion got = Convert(format::XLSXSingleSheet, 2);
  EXPECT_EQ(got.out, "PK");
  EXPECT_EQ(got.closeErr, "signal: killed");
}

TEST_F(LibraryTest, RealXlsxforgeIfBuilt) {
  std::string real = std::string(KORVANE_BIN_DIR) + "/xlsxforge";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "xlsxforge is not built";
  testing::FakePrograms fakes;
  std::filesystem::create_symlink(real, fakes.Dir() + "/xlsxforge");
  fakes.Add("korvane-html", "printf '%s' '" + kDoc + "'");
  Conversion got = Convert(format::XLSXMultipleSheets);
  EXPECT_EQ(got.readErr, "<nil>");
  EXPECT_EQ(got.closeErr, "<nil>");
  ASSERT_GE(got.out.size(), 4u);
  EXPECT_EQ(got.out.substr(0, 4), std::string("PK\x03\x04", 4));
  // Read the workbook back with a real reader.
  std::string path = fakes.File("book.xlsx", got.out);
  platform::Command py("/usr/bin/python3",
                       {"-c", "import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0];"
                              "print([[c.value for c in r] for r in ws.iter_rows()])",
                        path});
  auto out = std::make_shared<platform::StringWriter>();
  py.Stdout = out;
  ASSERT_FALSE(py.Start());
  ASSERT_FALSE(py.Wait());
  EXPECT_EQ(out->str(), "[['a', 'b']]\n");
}

TEST_F(LibraryTest, MetadataThenConversion) {
  testing::FakePrograms fakes;
  // Version 1, then {"Pages": 1}.
  std::string meta = fakes.File("meta.bin", std::string("\x01\x81\xa5Pages\x01", 9));
  fakes.Add("leafpress", "cat '" + meta + "'");
  fakes.Add("korvane-html", "printf '%s' '" + kDoc + "'");
  auto [info, err] = format::pdf::NewInfo("/tmp/upload-1/scan.pdf");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(info.Pages, 1);
  auto [f, ok] = format::FromRequest("format=csv");
  ASSERT_TRUE(ok);
  EXPECT_EQ(Convert(f).out, "a,b\n");
}

}  // namespace
}  // namespace korvane
