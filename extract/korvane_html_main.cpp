// korvane-html FILE: the table markup of a PDF on standard output, one table per page covering
// the page, written and flushed page by page. A closed standard output ends the program
// (SIGPIPE). Failures: an `exception` element and exit status 1.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "extract/layout.h"
#include "extract/markup.h"
#include "extract/pdf_text.h"

namespace {

using namespace korvane::extract;

// Writes one piece and flushes it; false when standard output has failed.
bool Emit(const std::string& s) {
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0;
}

int Run(const std::string& path) {
  InstallMessageForwarding();
  auto doc = OpenDocument(path);
  if (!doc) {
    Emit(ExceptionMarkup("GError", "PDF document is damaged"));
    return 1;
  }
  if (doc->is_locked()) {
    Emit(ExceptionMarkup("GError", "Document is encrypted"));
    return 1;
  }
  const std::string filename = BaseName(path);
  const int pages = doc->pages();
  if (!Emit(DocumentStart(pages))) return 1;
  for (int i = 0; i < pages; ++i) {
    Grid grid;
    // A page that poppler cannot build still gets its element, without a table.
    if (std::unique_ptr<poppler::page> page(doc->create_page(i)); page) {
      grid = LayoutPage(PageWords(*page));
    }
    if (!Emit(PageMarkup(i + 1, grid, filename))) return 1;
  }
  return Emit(DocumentEnd()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The parent may have ignored SIGPIPE; a reader that goes away must end us.
  std::signal(SIGPIPE, SIG_DFL);
  if (argc != 2) {
    WriteErrorLine("usage: korvane-html FILE");
    return 2;
  }
  return Run(argv[1]);
}
