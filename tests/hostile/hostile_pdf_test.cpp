// The runners with the real leafpress and korvane-html on small PDFs that make poppler print very
// many messages: what the caller keeps and what reaches the log stay bounded, and the metadata and
// the markup still come through.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/format/pdf/info.h"
#include "pkg/format/pdf/tables.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace korvane {
namespace {

// A PDF of the given objects (numbered from 1, the catalog first) with a cross-reference table.
std::string Pdf(const std::vector<std::string>& objs, int info = 0) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    std::string n = std::to_string(o);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R";
  if (info > 0) out += " /Info " + std::to_string(info) + " 0 R";
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Our korvane-html and leafpress first on PATH, and a directory for the PDFs.
class HostilePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (std::string(KORVANE_BIN_DIR) + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
  korvane::testing::ScratchDir dir_;
  std::string old_path_;
};

TEST_F(HostilePdf, LeafpressMessagesAreKeptUpToTheBound) {
  // Stray ")" in the information dictionary: poppler reports every one, several times, as the file
  // opens (some 5 MB of messages from 20 KB).
  std::string pdf = Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                         "<< /Creator (maker) /Junk [" + std::string(20000, ')') + "] >>"},
                        4);
  auto [info, err] = format::pdf::NewInfo(dir_.File("info.pdf", pdf));
  EXPECT_FALSE(err) << err.message().substr(0, 300);
  EXPECT_EQ(info.Pages, 1);
  EXPECT_EQ(info.Creator, "maker");
  EXPECT_LE(info.Error.size(), format::pdf::kMaxErrorOutputKept + 64);
}

// Sends this process's standard error to a file for its lifetime.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path), saved_(::dup(2)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  std::string path_;
  int saved_;
};

TEST_F(HostilePdf, KorvaneHTMLMessagesReachTheLogUpToTheBound) {
  // 100 pages that share one content stream of 3000 unknown operators: poppler reports each on
  // every page (some 10 MB of messages from 10 KB).
  std::string stream(3 * 3000, ' ');
  for (size_t i = 0; i < stream.size(); i += 3) stream.replace(i, 2, "zz");
  std::string kids;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                                       "\nendstream"};
  for (int i = 0; i < 100; ++i) {
    kids += std::to_string(4 + i) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 100 >>";
  std::string pdfPath = dir_.File("pages.pdf", Pdf(objs));
  std::string errPath = dir_.Path("stderr");

  auto markup = std::make_shared<platform::StringWriter>();
  std::vector<std::string> log;
  {
    korvane::testing::LogCapture capture;
    StderrToFile redirect(errPath);
    format::pdf::TablesToXML(markup, pdfPath);
    redirect.Restore();
    log = capture.Messages();
  }
  EXPECT_LE(std::filesystem::file_size(errPath), format::pdf::kMaxErrorOutputLogged + 1);
  EXPECT_EQ(markup->str().substr(0, 9), "<document");
  EXPECT_NE(markup->str().find("<page number=\"100\""), std::string::npos);
  EXPECT_EQ(markup->str().find("<exception"), std::string::npos);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "Start korvane-html");
  EXPECT_EQ(log.back(), "Took D to run korvane-html");
  EXPECT_LE(log.size(), 3u);  // and at most the line with the count dropped
}

}  // namespace
}  // namespace korvane
