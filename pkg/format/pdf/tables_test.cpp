// Tests of the extraction runner against fake korvane-html scripts.
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/format/pdf/tables.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"
#include "pkg/platform/pipe.h"
#include "tests/support/fake_programs.h"
#include "tests/support/leak_check.h"
#include "tests/support/log_capture.h"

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

// Runs `body` in a forked child, so that it may change the process (its standard error, its
// descriptor limit), and returns what the body returned there.
std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string text = body();
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  platform::File r(report[0], "report");
  auto all = platform::ReadAll(r);
  int status;
  ::waitpid(pid, &status, 0);
  return all ? *all : all.error().message();
}

// The markup and the log lines of one run, joined with "|".
std::string RunAndReport(const std::string& pdfPath) {
  LogCapture log;
  auto out = std::make_shared<platform::StringWriter>();
  TablesToXML(out, pdfPath);
  std::string text = out->str() + "|";
  for (const auto& m : log.Messages()) text += m + "|";
  return text;
}

TEST_F(TablesToXMLTest, FailedErrorOutputCopyStillEndsTheRun) {
  // The child's standard error is a pipe nobody reads, so the copy of korvane-html's error
  // output fails; korvane-html writes more than a pipe holds there, which would block it for
  // ever if the rest were not drained.
  korvane::testing::FakePrograms fakes;
  fakes.Add("korvane-html", "echo first >&2; head -c 300000 /dev/zero >&2; printf '<document></document>'");
  std::string report = InChild([] {
    int dead[2];
    if (::pipe(dead) != 0) return std::string("pipe failed");
    ::close(dead[0]);
    ::dup2(dead[1], 2);
    return RunAndReport("a.pdf");
  });
  EXPECT_EQ(report,
            "<document></document>|Start korvane-html|Error io.Copy(os.Stderr, stderr): write /dev/stderr: broken "
            "pipe|Took D to run korvane-html|");
}

TEST_F(TablesToXMLTest, NoDescriptorForTheErrorOutputPipe) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("korvane-html", "printf '<document></document>'");
  std::string report = InChild([] {
    // Every descriptor number is taken up to the limit, so the error-output pipe cannot be made.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    struct rlimit lim{static_cast<rlim_t>(fd), static_cast<rlim_t>(fd)};
    ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &lim);
    return RunAndReport("/up/a.pdf");
  });
  EXPECT_EQ(report,
            "<exception filename=\"a.pdf\" type=\"internal\" data=\"pipe: too many open files\" "
            "style=\"display: none\"></exception>\n|Took D to run korvane-html|");
}

TEST_F(TablesToXMLTest, ErrorOutputReachingTheLogIsBounded) {
  const size_t max = kMaxErrorOutputLogged;
  const std::string line = "Syntax Error: Unknown operator\n";
  std::string lines;
  while (lines.size() < max) lines += line;
  lines.resize(max);
  struct Case {
    std::string name;
    std::string script;  // writes its error output
    std::string wantStderr;
    std::string wantLog;  // between the start line and the time line
  };
  const Case cases[] = {
      {"within the bound", "head -c " + std::to_string(max) + " /dev/zero | tr '\\0' x >&2", std::string(max, 'x'), ""},
      // Cut inside a line: a line feed ends it before the log line.
      {"a byte over", "head -c " + std::to_string(max + 1) + " /dev/zero | tr '\\0' x >&2",
       std::string(max, 'x') + "\n", "Dropped 1 more bytes of korvane-html's error output|"},
      {"many lines", "yes 'Syntax Error: Unknown operator' | head -c 5000000 >&2", lines + "\n",
       "Dropped " + std::to_string(5000000 - max) + " more bytes of korvane-html's error output|"},
  };
  for (const auto& c : cases) {
    korvane::testing::FakePrograms fakes;
    fakes.Add("korvane-html", c.script + "\nprintf '<document></document>'");
    // What reaches the standard error (a file here), and the markup and log lines.
    std::string report = InChild([] {
      char path[] = "/tmp/korvane-stderr-XXXXXX";
      int fd = ::mkstemp(path);
      ::dup2(fd, 2);
      ::close(fd);
      std::string log = RunAndReport("a.pdf");
      platform::File f(::open(path, O_RDONLY | O_CLOEXEC), path);
      ::unlink(path);
      auto all = platform::ReadAll(f);
      return (all ? *all : all.error().message()) + "#" + log;
    });
    EXPECT_EQ(report, c.wantStderr + "#<document></document>|Start korvane-html|" + c.wantLog +
                          "Took D to run korvane-html|")
        << c.name;
  }
}

TEST(WriteExceptionTag, QuotesKeepTheElementOnOneLine) {
  platform::StringWriter w;
  writeExceptionTag(w, "a\"b.pdf", platform::NewError("x \"y\" \\z\nw <&>"));
  EXPECT_EQ(w.str(), "<exception filename=\"a\\\"b.pdf\" type=\"internal\" data=\"x \\\"y\\\" \\\\z\\nw <&>\" "
                     "style=\"display: none\"></exception>\n");
}

}  // namespace
}  // namespace korvane::format::pdf
