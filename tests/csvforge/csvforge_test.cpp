// csvforge run as a process: standard output, the log line on standard error, the exit status,
// and the end by SIGPIPE when standard output's reader has gone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kProgram = std::string(KORVANE_BIN_DIR) + "/csvforge";

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/csvforge_test_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Outcome {
  std::string out, err;
  int status = -1;  // raw wait status
};

// Runs csvforge with `input` on standard input and standard output going to `stdout_fd`, or to a
// file that is read back when stdout_fd is -1.
Outcome Start(const std::vector<std::string>& args, const std::string& input, int stdout_fd = -1) {
  std::string in_path = TempPath("in"), out_path = TempPath("out"), err_path = TempPath("err");
  std::ofstream(in_path, std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  Outcome run;
  int rc = posix_spawn(&pid, kProgram.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  EXPECT_EQ(rc, 0) << "spawn " << kProgram;
  if (rc == 0) waitpid(pid, &run.status, 0);
  if (stdout_fd < 0) run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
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
    EXPECT_EQ(run.out, c.out) << c.name;
    ASSERT_TRUE(WIFEXITED(run.status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exit_status) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.err, m, log_line)) << c.name << ": " << run.err;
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
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGPIPE);
  EXPECT_EQ(run.err, "");
}

TEST(Csvforge, FailedWriteIsReported) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  Outcome run = Start({}, ManyRows(10000), full);
  close(full);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.err.find(" Failed to convert HTML to CSV: write "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no space left on device\n"), std::string::npos) << run.err;
}

}  // namespace
