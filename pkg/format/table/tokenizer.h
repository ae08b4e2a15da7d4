// The table tokenizer: turns a stream of table markup into table events.
//
// `Next` yields one event per call: TableStart, Cell, RowEnd, TableEnd, PageEnd, or DocumentEnd
// together with ErrEOF (the successful end); every failure is the empty token with an error
// ("unexpected EOF" when the input ends before the end tag of document or html). Nothing about
// nesting is checked; readers make their own checks.
//
// The Tokenizer reads its input but neither owns nor closes it; `r` must outlive it. It belongs
// to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/platform/html/tokenizer.h"
#include "pkg/platform/io.h"

namespace korvane::format::table {

struct TableStart {
  int64_t Page = 0;  // ordinal of this table start tag among all read so far, from 1
};
struct Cell {
  std::string Content;  // decoded text pieces joined, "\n" for each self-closing br
  int64_t Width = 0;    // the cell's colspan; 0 for a td end tag without its start tag
};
struct RowEnd {};
struct TableEnd {};
struct PageEnd {};
struct DocumentEnd {};

// Exactly one event, or nothing (std::monostate, only ever together with an error).
using Token = std::variant<std::monostate, TableStart, Cell, RowEnd, TableEnd, PageEnd, DocumentEnd>;

struct NextResult {
  Token token;
  platform::Error err;
};

// The largest colspan that readers accept (the width limit of spreadsheet programs); a td start
// tag with a wider colspan fails `Next` with "colspan=N exceeds the limit of 16384 columns".
inline constexpr int64_t kMaxColspan = 16384;

// The longest cell text that `Next` gathers; a longer one fails with "cell text exceeds the
// limit of 16777216 bytes", so that malformed markup cannot claim unbounded memory.
inline constexpr size_t kMaxCellContent = 16 << 20;

// The kind of event that `NextEvent` read.
enum class EventKind { Failure, TableStart, Cell, RowEnd, TableEnd, PageEnd, DocumentEnd };

class Tokenizer {
 public:
  explicit Tokenizer(platform::Reader& r);
  NextResult Next();

  // The same events as `Next`, without building a Token: a Cell's text and width stay in the
  // tokenizer (CellText, CellWidth) until the next call, a TableStart's ordinal is `Page`, and
  // EventErr() is the error that `Next` would return with the event (ErrEOF with DocumentEnd).
  EventKind NextEvent();
  std::string_view CellText() const { return content_; }
  int64_t CellWidth() const { return width_; }
  const platform::Error& EventErr() const { return err_; }

  int64_t Page = 0;  // number of table start tags read so far

 private:
  EventKind failWith(platform::Error err) {
    err_ = std::move(err);
    return EventKind::Failure;
  }

  platform::html::Tokenizer html;
  std::string content_;  // the cell text being gathered; its capacity is reused
  int64_t width_ = 0;
  platform::Error err_;
};

std::unique_ptr<Tokenizer> NewTokenizer(platform::Reader& r);

struct Spans {
  int64_t colspan = 1;
  int64_t rowspan = 1;
  platform::Error err;
};
Spans getSpans(const std::vector<platform::html::Attribute>& attrs);
std::map<std::string, std::string> attrMap(const std::vector<platform::html::Attribute>& attrs);

// A start tag as text: "<name", then ` key="value"` for each attribute in markup order with the
// value escaped (& ' < > " and CR as references), then ">". `name` and the keys are used as
// given (the HTML tokenizer delivers them lower-cased). The error text of an exception start tag.
std::string renderStartTag(std::string_view name, const std::vector<platform::html::Attribute>& attrs);

}  // namespace korvane::format::table
