// leafpress --meta-only FILE: the document's metadata as MessagePack on standard output;
// poppler's messages on standard error, one a line (the first ones, then their count), plus
// "Failed to open: 2" for a file that poppler cannot open as a PDF and "Incorrect password" for
// a locked one. Exit status 0 on
// success, 1 on any failure, 2 for a wrong argument list.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <poppler/cpp/poppler-document.h>

#include "extract/meta.h"
#include "extract/pdf_text.h"

namespace {

using namespace korvane::extract;

constexpr std::string_view kFailedToOpen = "Failed to open: 2";
constexpr std::string_view kIncorrectPassword = "Incorrect password";

int Run(const std::string& path) {
  InstallMessageForwarding();
  Meta meta;
  int status = 0;
  // A document encrypted with a password we do not have comes back locked.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) {
    WriteErrorLine(kFailedToOpen);
    meta.Error = kFailedToOpen;
    status = 1;
  } else if (doc->is_locked()) {
    // A locked document's pages and information dictionary stay untouched.
    if (!PopplerSaid(kIncorrectPassword)) WriteErrorLine(kIncorrectPassword);
    meta.Error = kIncorrectPassword;
    status = 1;
  } else {
    meta.Pages = doc->pages();
    meta.Creator = ToUTF8(doc->get_creator());
    meta.Producer = ToUTF8(doc->get_producer());
  }
  ReportHeldBackMessages();
  std::string out = EncodeMeta(meta);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);
  if (argc != 3 || std::string_view(argv[1]) != "--meta-only") {
    WriteErrorLine("usage: leafpress --meta-only FILE");
    return 2;
  }
  return Run(argv[2]);
}
