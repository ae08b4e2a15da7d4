// korvane-html FILE: the table markup of a PDF on standard output, one table per page covering
// the page, written and flushed page by page. A closed standard output ends the program
// (SIGPIPE). Failures: an `exception` element and exit status 1.
//
// Two threads: the main thread reads the pages' words with poppler (poppler is used from this
// thread only), the writer thread lays each page out and writes its markup, so the layout of
// one page overlaps the text extraction of the next. At most kPagesAhead pages wait between
// them, so memory stays flat however many pages the document has.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extract/layout.h"
#include "extract/markup.h"
#include "extract/pdf_text.h"

namespace {

using namespace korvane::extract;

constexpr size_t kPagesAhead = 2;

// Writes one piece and flushes it; false when standard output has failed.
bool Emit(const std::string& s) {
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0;
}

// The words of the pages, in page order, from the main thread to the writer thread.
class PageQueue {
 public:
  // Blocks while kPagesAhead pages wait; false once the writer has failed.
  bool Push(std::vector<Word> words) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return failed_ || pages_.size() < kPagesAhead; });
    if (failed_) return false;
    pages_.push_back(std::move(words));
    ready_.notify_one();
    return true;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_one();
  }
  // False when the queue is closed and empty.
  bool Pop(std::vector<Word>& words) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !pages_.empty(); });
    if (pages_.empty()) return false;
    words = std::move(pages_.front());
    pages_.pop_front();
    room_.notify_one();
    return true;
  }
  void Fail() {
    std::lock_guard lock(mu_);
    failed_ = true;
    room_.notify_one();
  }
  bool Failed() {
    std::lock_guard lock(mu_);
    return failed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<Word>> pages_;
  bool closed_ = false;
  bool failed_ = false;
};

void WritePages(PageQueue& queue, const std::string& filename) {
  std::vector<Word> words;
  for (int number = 1; queue.Pop(words); ++number) {
    if (!Emit(PageMarkup(number, LayoutPage(std::move(words)), filename))) {
      queue.Fail();
      return;
    }
  }
}

int Run(const std::string& path) {
  InstallMessageForwarding();
  TextDocument::Status status;
  auto doc = TextDocument::Open(path, status);
  if (status == TextDocument::Status::kEncrypted) {
    Emit(ExceptionMarkup("GError", "Document is encrypted"));
    return 1;
  }
  if (!doc) {
    Emit(ExceptionMarkup("GError", "PDF document is damaged"));
    return 1;
  }
  const int pages = doc->Pages();
  if (!Emit(DocumentStart(pages))) return 1;
  PageQueue queue;
  std::thread writer(WritePages, std::ref(queue), BaseName(path));
  for (int i = 0; i < pages; ++i) {
    // A page that poppler cannot build still gets its element, without a table.
    if (!queue.Push(doc->PageWords(i))) break;
  }
  queue.Close();
  writer.join();
  ReportHeldBackMessages();
  if (queue.Failed()) return 1;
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
