#include "pkg/format/csv/csv.h"

#include <thread>

#include "pkg/format/csv/writer.h"
#include "pkg/format/table/tokenizer.h"
#include "pkg/platform/pipe.h"

namespace korvane::format::csv {

namespace {

using platform::Error;

const Error ErrTableInRow = platform::NewError("new table start inside row");
const Error ErrUnclosedRow = platform::NewError("malformed html: unclosed <tr>");

}  // namespace

Error convert(platform::Reader& in, platform::Writer& out) {
  auto tokenizer = table::NewTokenizer(in);
  RecordWriter cw(out);
  Error err;
  // The current row is written field by field as its cells arrive; cw.Fields() tells whether it
  // holds any. The text that reaches the reader is the same as if the row were gathered first.
  for (;;) {
    table::EventKind kind = tokenizer->NextEvent();
    if (kind == table::EventKind::Cell) {
      cw.Field(tokenizer->CellText());
      for (int64_t i = 1; i < tokenizer->CellWidth(); ++i) cw.Field({});
    } else if (kind == table::EventKind::TableStart) {
      if (cw.Fields() > 0) {
        err = ErrTableInRow;
        break;
      }
      if (tokenizer->Page > 1) cw.EndRecord();
    } else if (kind == table::EventKind::RowEnd) {
      if (cw.Fields() > 0) cw.EndRecord();
    } else if (kind == table::EventKind::TableEnd) {
      if (cw.Fields() > 0) {
        err = ErrUnclosedRow;
        break;
      }
    } else if (kind == table::EventKind::Failure || kind == table::EventKind::DocumentEnd) {
      err = tokenizer->EventErr();
      break;
    }
    if (cw.err()) {
      err = cw.err();
      break;
    }
  }
  // The fields gathered so far make a last record; failures here are not reported.
  if (cw.Fields() > 0) cw.EndRecord();
  (void)cw.Flush();
  if (err == platform::ErrEOF) return err;
  return platform::Errorf("while tokenizing: {}", err);
}

std::shared_ptr<platform::ReadCloser> FromHTML(std::shared_ptr<platform::ReadCloser> in) {
  auto [pr, pw] = platform::NewPipe();
  std::thread([in, pw = pw] {
    Error err = convert(*in, *pw);
    if (err == platform::ErrEOF) {
      (void)pw->Close();
    } else {
      (void)pw->CloseWithError(err);
    }
  }).detach();
  // The returned stream reads from the pipe and closes through a closeFunc.
  auto close = std::make_shared<closeFunc>([pr = pr, in] {
    (void)pr->Close();
    return in->Close();
  });
  return std::make_shared<platform::ReadCloserOf>(pr, close);
}

}  // namespace korvane::format::csv
