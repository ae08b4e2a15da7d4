// CSV output: the converter of the "csv" format.
//
// `FromHTML` reads table markup from `in` with the table tokenizer on a thread of its own and
// returns at once a stream of CSV text: one record per table row, cells spanning N columns
// followed by N-1 empty fields, and an empty record before every table but the first. Reading
// it gives the text and then either the end of the stream (the markup ended with the end tag of
// document or html) or the error "while tokenizing: " and the cause.
//
// Ownership and threads: the conversion thread shares `in` with the returned stream and is
// never waited for. Closing the returned stream closes its pipe's reading end (the thread's next
// write then fails and it ends) and then `in`, and returns the result of closing `in`. The
// returned stream is read by one thread at a time.
#pragma once

#include <memory>

#include "pkg/platform/io.h"

namespace korvane::format::csv {

// A function used as a closable object: Close calls it and returns its result.
using closeFunc = platform::CloseFunc;

// REQUIRES: in is not null. Never fails itself: failures arrive as the stream's read error.
std::shared_ptr<platform::ReadCloser> FromHTML(std::shared_ptr<platform::ReadCloser> in);

// The conversion loop of FromHTML: writes the CSV text of the markup read from `in` to `out`.
// Returns ErrEOF when the markup ended properly, otherwise the failure (already prefixed with
// "while tokenizing: ").
platform::Error convert(platform::Reader& in, platform::Writer& out);

}  // namespace korvane::format::csv
