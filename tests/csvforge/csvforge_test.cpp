// csvforge run as a process: standard output, the log line on standard error, the exit status,
// and the end by SIGPIPE when standard output's reader has gone.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using korvane::testing::Outcome;

const std::string kProgram = std::string(KORVANE_BIN_DIR) + "/csvforge";

// Runs csvforge with `input` on standard input (a file) and standard output going to
// `stdout_fd`, or captured when stdout_fd is -1.
Outcome Start(const std::vector<std::string>& args, const std::string& input, int stdout_fd = -1) {
  korvane::testing::ScratchDir dir;
  korvane::testing::Program p;
  p.Args = {kProgram};
  p.Args.insert(p.Args.end(), args.begin(), args.end());
  p.StdinFile = dir.File("in", input);
  p.StdoutFd = stdout_fd;
  return korvane::testing::RunProgram(p);
}

const std::string kSample =
    "<document page-count=\"1\">\n<page number=\"1\">\n<table id=\"t1\" data-page=\"1\" data-table=\"1\">\n"
    "<tr><td>Region</td><td>Q1</td></tr>\n<tr><td colspan=\"2\">Total, all</td></tr>\n</table>\n</page>\n"
    "</document>\n";

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string input, out;
  std::string message;  // the log line's message; empty: no log line
  int exit_status;
};

TEST(Csvforge, Runs) {
  const Case cases[] = {
      {"sample", {}, kSample, "Region,Q1\n\"Total, all\",\n", "", 0},
      {"arguments ignored", {"--help", "x"}, kSample, "Region,Q1\n\"Total, all\",\n", "", 0},
      {"empty input", {}, "", "", "Failed to convert HTML to CSV: while tokenizing: unexpected EOF", 1},
      {"no tables", {}, "<document page-count=\"0\"></document>", "", "", 0},
      {"cut short", {}, "<document><page><table><tr><td>a</td></tr><tr><td>b</td>", "a\nb\n",
       "Failed to convert HTML to CSV: while tokenizing: unexpected EOF", 1},
      {"exception inside", {}, "<document><exception type=\"GError\" data=\"Document is encrypted\"></exception>", "",
       "Failed to convert HTML to CSV: while tokenizing: <exception type=\"GError\" data=\"Document is encrypted\">",
       1},
      {"text after document", {},
       kSample + "<exception type=\"internal\" data=\"exit status 1\"></exception><td>never",
       "Region,Q1\n\"Total, all\",\n", "", 0},
      {"colspan bound", {}, "<td colspan=20000>", "",
       "Failed to convert HTML to CSV: while tokenizing: colspan=20000 exceeds the limit of 16384 columns", 1},
  };
  const std::regex log_line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n)");
  for (const auto& c : cases) {
    Outcome run = Start(c.args, c.input);
    EXPECT_EQ(run.Out, c.out) << c.name;
    ASSERT_EQ(run.Signal, 0) << c.name;
    EXPECT_EQ(run.ExitStatus, c.exit_status) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(run.Err, "") << c.name;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.Err, m, log_line)) << c.name << ": " << run.Err;
    EXPECT_EQ(m[1].str(), c.message) << c.name;
  }
}

std::string ManyRows(int rows) {
  std::string s = "<document><page><table>";
  for (int i = 0; i < rows; ++i) s += "<tr><td>row</td><td>" + std::to_string(i) + "</td></tr>\n";
  return s + "</table></page></document>";
}

TEST(Csvforge, ClosedStandardOutputEndsBySIGPIPE) {
  // Even when the parent ignores SIGPIPE (the child inherits that), csvforge ends by it.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Outcome run = Start({}, ManyRows(10000), fds[1]);
  close(fds[1]);
  std::signal(SIGPIPE, old);
  ASSERT_NE(run.Signal, 0) << run.Describe();
  EXPECT_EQ(run.Signal, SIGPIPE);
  EXPECT_EQ(run.Err, "");
}

TEST(Csvforge, FailedWriteIsReported) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  Outcome run = Start({}, ManyRows(10000), full);
  close(full);
  ASSERT_EQ(run.Signal, 0) << run.Describe();
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Err.find(" Failed to convert HTML to CSV: write "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("no space left on device\n"), std::string::npos) << run.Err;
}

}  // namespace
