// Tests of the extraction runner against fake korvane-html scripts.
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/format/pdf/tables.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"
#include "pkg/platform/pipe.h"
#include "tests/library/fake_programs.h"
#include "tests/library/leak_check.h"
#include "tests/library/log_capture.h"

namespace korvane::format::pdf {
namespace {

using platform::Error;

using korvane::testing::LogCapture;

class FailingWriter : public platform::Writer {
 public:
  platform::IOResult Write(std::string_view) override { return {0, platform::NewError("sink broke")}; }
};

using TablesToXMLTest = korvane::testing::LeakCheckTest;

const std::string kDoc = "<document page-count=\"1\"><page number=\"1\"></page></document>\n";

std::string ExceptionLine(const std::string& file, const std::string& dataQuoted) {
  return "<exception filename=\"" + file + "\" type=\"internal\" data=" + dataQuoted +
         " style=\"display: none\"></exception>\n";
}

TEST_F(TablesToXMLTest, Outcomes) {
  const std::string start = "Start korvane-html", took = "Took D to run korvane-html";
  struct Case {
    std::string name;
    std::string script;  // empty: no korvane-html at all
    std::string wantOut;
    std::vector<std::string> wantLog;
  };
  const Case cases[] = {
      {"success, stderr not examined", "printf '%s' '" + kDoc + "'; echo 'some warning' >&2; exit 0", kDoc,
       {start, took}},
      {"status 1 after a whole document", "printf '%s' '" + kDoc + "'; exit 1",
       kDoc + ExceptionLine("scan.pdf_123", "\"exit status 1\""),
       {start, "parallel-korvane-html fail: exit status 1", took}},
      {"killed", "printf '<document>'; kill -KILL $$", "<document>" + ExceptionLine("scan.pdf_123", "\"signal: killed\""),
       {start, "parallel-korvane-html fail: signal: killed", took}},
      {"not found", "",
       ExceptionLine("scan.pdf_123", "\"exec: \\\"korvane-html\\\": executable file not found in $PATH\""),
       {start, took}},
      {"the one path argument", "echo \"$# $1\"", "1 /tmp/scan.pdf_123\n", {start, took}},
  };
  for (const auto& c : cases) {
    korvane::testing::FakePrograms fakes;
    if (!c.script.empty()) fakes.Add("korvane-html", c.script);
    auto out = std::make_shared<platform::StringWriter>();
    LogCapture log;
    TablesToXML(out, "/tmp/scan.pdf_123");
    EXPECT_EQ(out->str(), c.wantOut) << c.name;
    EXPECT_EQ(log.Messages(), c.wantLog) << c.name;
  }
}

TEST_F(TablesToXMLTest, FailedDeliveryWithStatusZero) {
  korvane::testing::FakePrograms fakes;
  // Ignores the broken pipe and ends normally: the failed write itself is the run's error.
  fakes.Add("korvane-html", "trap '' PIPE; printf '<document>'; exit 0");
  LogCapture log;
  TablesToXML(std::make_shared<FailingWriter>(), "a.pdf");
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Start korvane-html", "parallel-korvane-html fail: sink broke",
                                                      "Took D to run korvane-html", "writeExceptionTag: sink broke"}));
}

TEST_F(TablesToXMLTest, ReaderClosingMidMarkupEndsKorvaneHTML) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("korvane-html", "printf '<document>'; while :; do printf '<page number=\"1\"></page>\\n'; done");
  auto [r, w] = platform::NewPipe();
  std::thread reader([r = r] {
    char buf[100];
    (void)r->Read(buf);
    (void)r->Close();
  });
  LogCapture log;
  TablesToXML(w, "a.pdf");
  reader.join();
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Start korvane-html", "parallel-korvane-html fail: signal: broken pipe",
                                      "Took D to run korvane-html", "writeExceptionTag: io: read/write on closed pipe"}));
}

TEST_F(TablesToXMLTest, FailedErrorOutputCopyStillEndsTheRun) {
  // Run in a child process whose standard error is a pipe nobody reads, so that the copy of
  // korvane-html's error output fails; korvane-html writes more than a pipe holds there, which
  // would block it for ever if the rest were not drained.
  korvane::testing::FakePrograms fakes;
  fakes.Add("korvane-html", "echo first >&2; head -c 300000 /dev/zero >&2; printf '<document></document>'");
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int dead[2];
    if (::pipe(dead) != 0) ::_exit(1);
    ::close(dead[0]);
    ::dup2(dead[1], 2);
    LogCapture log;
    auto out = std::make_shared<platform::StringWriter>();
    TablesToXML(out, "a.pdf");
    std::string text = out->str() + "|";
    for (const auto& m : log.Messages()) text += m + "|";
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  platform::File r(report[0], "report");
  auto all = platform::ReadAll(r);
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all,
            "<document></document>|Start korvane-html|Error io.Copy(os.Stderr, stderr): write /dev/stderr: broken "
            "pipe|Took D to run korvane-html|");
}

TEST(WriteExceptionTag, QuotesKeepTheElementOnOneLine) {
  platform::StringWriter w;
  writeExceptionTag(w, "a\"b.pdf", platform::NewError("x \"y\" \\z\nw <&>"));
  EXPECT_EQ(w.str(), "<exception filename=\"a\\\"b.pdf\" type=\"internal\" data=\"x \\\"y\\\" \\\\z\\nw <&>\" "
                     "style=\"display: none\"></exception>\n");
}

TEST(BaseName, LastElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/scan.pdf_123", "scan.pdf_123"}, {"scan.pdf", "scan.pdf"}, {"/tmp/dir/", "dir"},
      {"", "."},                             {"///", "/"},             {"/a", "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(baseName(in), want) << in;
}

}  // namespace
}  // namespace korvane::format::pdf
