#include "extract/pdf_text.h"

#include <unistd.h>

#include <cerrno>

namespace korvane::extract {
namespace {

std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

void Forward(const std::string& message, void*) { WriteErrorLine(message); }

void ForwardAndKeep(const std::string& message, void*) {
  Messages().push_back(message);
  WriteErrorLine(message);
}

}  // namespace

void InstallMessageForwarding(bool keep) {
  poppler::set_debug_error_function(keep ? ForwardAndKeep : Forward, nullptr);
}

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

// ustring holds UTF-16 code units. poppler's own to_utf8 opens an iconv converter for every
// call, which costs more than the page layout itself; the conversion is simple enough to do here.
// An unpaired surrogate becomes U+FFFD.
std::string ToUTF8(const poppler::ustring& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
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
