#include "pkg/format/csv/csv.h"

#include <thread>
#include <variant>

#include "pkg/format/csv/writer.h"
#include "pkg/format/table/tokenizer.h"
#include "pkg/platform/pipe.h"

namespace korvane::format::csv {

namespace {

using platform::Error;

const Error ErrTableInRow = platform::NewError("new table start inside row");
const Error ErrUnclosedRow = platform::NewError("malformed html: unclosed <tr>");

// The returned stream: reads from the pipe, closes through a closeFunc.
class csvStream : public platform::ReadCloser {
 public:
  csvStream(std::shared_ptr<platform::PipeReader> r, closeFunc close) : r_(std::move(r)), close_(std::move(close)) {}
  platform::IOResult Read(std::span<char> p) override { return r_->Read(p); }
  Error Close() override { return close_.Close(); }

 private:
  std::shared_ptr<platform::PipeReader> r_;
  closeFunc close_;
};

}  // namespace

Error convert(platform::Reader& in, platform::Writer& out) {
  auto tokenizer = table::NewTokenizer(in);
  RecordWriter cw(out);
  Error err;
  // The current row is written field by field as its cells arrive; cw.Fields() tells whether it
  // holds any. The text that reaches the reader is the same as if the row were gathered first.
  for (;;) {
    table::NextResult next = tokenizer->Next();
    if (next.err) {
      err = next.err;
      break;
    }
    if (auto* cell = std::get_if<table::Cell>(&next.token)) {
      cw.Field(cell->Content);
      for (int64_t i = 1; i < cell->Width; ++i) cw.Field({});
    } else if (auto* ts = std::get_if<table::TableStart>(&next.token)) {
      if (cw.Fields() > 0) {
        err = ErrTableInRow;
        break;
      }
      if (ts->Page > 1) cw.EndRecord();
    } else if (std::holds_alternative<table::RowEnd>(next.token)) {
      if (cw.Fields() > 0) cw.EndRecord();
    } else if (std::holds_alternative<table::TableEnd>(next.token)) {
      if (cw.Fields() > 0) {
        err = ErrUnclosedRow;
        break;
      }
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
  closeFunc close([pr = pr, in] {
    (void)pr->Close();
    return in->Close();
  });
  return std::make_shared<csvStream>(pr, std::move(close));
}

}  // namespace korvane::format::csv
