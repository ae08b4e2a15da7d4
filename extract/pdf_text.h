// The poppler side of our two programs: opening a document with poppler's messages passed on
// to standard error, and the word boxes of a page.
//
// InstallMessageForwarding sets poppler's process-wide message function; call it once, before
// the first document is opened, from the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "extract/layout.h"

namespace korvane::extract {

// Writes each of poppler's messages to standard error as it comes, one a line. With `keep` the
// messages are also kept, so a program can ask what poppler said (a damaged document can make
// poppler speak for every page, so a long-running program does not keep them).
void InstallMessageForwarding(bool keep);
// Whether a kept message contains `text`.
bool PopplerSaid(std::string_view text);

// Writes one line (text and a line feed) to standard error in a single write.
void WriteErrorLine(std::string_view text);

// nullptr when poppler cannot open the file as a PDF. A document encrypted with a password we
// do not have comes back locked: test is_locked() before touching its pages.
std::unique_ptr<poppler::document> OpenDocument(const std::string& path);

std::vector<Word> PageWords(const poppler::page& page);

// The UTF-8 form of poppler's UTF-16 text.
std::string ToUTF8(const poppler::ustring& s);

}  // namespace korvane::extract
