// The poppler side of our two programs: poppler's messages passed on to standard error (the
// first ones, then a count of the rest), opening a document, and the word boxes of a page.
//
// Word boxes come from poppler's text output device in content-stream order: it builds words
// from the glyphs (fonts, Type 3 glyphs, ligatures, ActualText, invisible text) in time linear in
// the glyphs, and skips poppler's own line and block building, which is quadratic in the words
// of a page and which we do not need, since the layout is ours.
//
// InstallMessageForwarding sets poppler's process-wide message function; call it once, before
// the first document is opened, from the main thread. A TextDocument is used from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <poppler/cpp/poppler-global.h>

#include "extract/layout.h"

class PDFDoc;
class TextOutputDev;

namespace korvane::extract {

// How many of poppler's messages reach standard error; the rest are only counted. A damaged
// file can make poppler repeat one complaint for every object or glyph, millions of times.
inline constexpr int64_t kMaxMessages = 100;
// A longer message is cut to this many bytes (poppler quotes names and strings from the file).
inline constexpr size_t kMaxMessageBytes = 1024;

// Writes each of poppler's first kMaxMessages messages to standard error as it comes, one a
// line, and counts the rest. Covers the messages of poppler's core and of poppler-cpp alike.
void InstallMessageForwarding();
// Whether a message written to standard error contained `text`.
bool PopplerSaid(std::string_view text);
// Writes "poppler: N more messages not shown" when messages were held back; call once, at the
// end of the program.
void ReportHeldBackMessages();

// Writes one line (text and a line feed) to standard error in a single write.
void WriteErrorLine(std::string_view text);

// A PDF opened with poppler's core, for the word boxes of its pages.
class TextDocument {
 public:
  enum class Status { kOk, kEncrypted, kDamaged };

  // kEncrypted: a password we do not have is needed; kDamaged: poppler cannot read the file as
  // a PDF (a missing file included). The document is usable only with kOk.
  static std::unique_ptr<TextDocument> Open(const std::string& path, Status& status);
  ~TextDocument();

  int Pages() const;
  // The words of page `index` (from 0), in content-stream order. A page that poppler cannot
  // build gives no words.
  std::vector<Word> PageWords(int index);

 private:
  TextDocument() = default;
  std::unique_ptr<PDFDoc> doc_;
  std::unique_ptr<TextOutputDev> dev_;
};

// The UTF-8 form of poppler's UTF-16 text.
std::string ToUTF8(const poppler::ustring& s);
// Appends the UTF-8 form of one code point; one that is no scalar value becomes U+FFFD.
void AppendUTF8(std::string& out, char32_t c);

}  // namespace korvane::extract
