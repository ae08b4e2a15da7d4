#include "extract/pdf_text.h"

#include <unistd.h>

#include <cerrno>

namespace korvane::extract {
namespace {

std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

void Forward(const std::string& message, void*) {
  Messages().push_back(message);
  WriteErrorLine(message);
}

}  // namespace

void InstallMessageForwarding() { poppler::set_debug_error_function(Forward, nullptr); }

bool PopplerSaid(std::string_view text) {
  for (const auto& m : Messages()) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

void WriteErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::unique_ptr<poppler::document> OpenDocument(const std::string& path) {
  return std::unique_ptr<poppler::document>(poppler::document::load_from_file(path));
}

std::string ToUTF8(const poppler::ustring& s) {
  poppler::byte_array bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<Word> PageWords(const poppler::page& page) {
  std::vector<Word> words;
  for (const auto& box : page.text_list()) {
    poppler::rectf r = box.bbox();
    words.push_back(Word{r.left(), r.top(), r.right(), r.bottom(), ToUTF8(box.text()),
                         box.has_space_after(), static_cast<int>(words.size())});
  }
  return words;
}

}  // namespace korvane::extract
