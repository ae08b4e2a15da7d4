#include "pkg/format/table/tokenizer.h"

#include <fmt/format.h>

#include "pkg/platform/strconv.h"

namespace korvane::format::table {

namespace html = platform::html;
using platform::Error;

Tokenizer::Tokenizer(platform::Reader& r) : html(r) {}

std::unique_ptr<Tokenizer> NewTokenizer(platform::Reader& r) { return std::make_unique<Tokenizer>(r); }

Spans getSpans(const std::vector<html::Attribute>& attrs) {
  Spans s;
  for (const auto& a : attrs) {
    int64_t* target = a.Key == "colspan" ? &s.colspan : a.Key == "rowspan" ? &s.rowspan : nullptr;
    if (!target) continue;
    auto v = platform::ScanInt(a.Val);
    s.err = v.error();
    if (v) *target = *v;
  }
  return s;
}

std::map<std::string, std::string> attrMap(const std::vector<html::Attribute>& attrs) {
  std::map<std::string, std::string> m;
  for (const auto& a : attrs) m[a.Key] = a.Val;
  return m;
}

std::string renderStartTag(std::string_view name, const std::vector<html::Attribute>& attrs) {
  std::string out = "<";
  out.append(name);
  for (const auto& a : attrs) {
    out.push_back(' ');
    out.append(a.Key);
    out.append("=\"");
    for (char c : a.Val) {
      switch (c) {
        case '&': out.append("&amp;"); break;
        case '\'': out.append("&#39;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&#34;"); break;
        case '\r': out.append("&#13;"); break;
        default: out.push_back(c);
      }
    }
    out.push_back('"');
  }
  out.push_back('>');
  return out;
}

namespace {

const Error ErrNestedTD = platform::NewError("nested <td> not allowed");
const Error ErrCellTooLong = platform::Errorf("cell text exceeds the limit of {} bytes", kMaxCellContent);

// True when the tag name `n` (lower-cased already) is `lit`, which has n's length.
template <size_t N>
inline bool is(std::string_view n, const char (&lit)[N]) {
  for (size_t k = 0; k + 1 < N; ++k) {
    if (n[k] != lit[k]) return false;
  }
  return true;
}

}  // namespace

NextResult Tokenizer::Next() {
  switch (NextEvent()) {
    case EventKind::Failure: return {Token{}, std::move(err_)};
    case EventKind::TableStart: return {TableStart{Page}, {}};
    case EventKind::Cell: return {Cell{std::move(content_), width_}, {}};
    case EventKind::RowEnd: return {RowEnd{}, {}};
    case EventKind::TableEnd: return {TableEnd{}, {}};
    case EventKind::PageEnd: return {PageEnd{}, {}};
    case EventKind::DocumentEnd: return {DocumentEnd{}, platform::ErrEOF};
  }
  return {Token{}, std::move(err_)};
}

EventKind Tokenizer::NextEvent() {
  // Per-call state: none of it carries over to the next call (content_ only keeps its capacity).
  bool inTD = false;
  width_ = 0;
  err_ = Error();
  content_.clear();
  for (;;) {
    switch (html.Next()) {
      case html::TokenType::Error: {
        Error err = html.Err();
        if (err == platform::ErrEOF) return failWith(platform::ErrUnexpectedEOF);
        return failWith(std::move(err));
      }
      case html::TokenType::Text:
        if (inTD && !html.AppendText(content_, kMaxCellContent)) return failWith(ErrCellTooLong);
        break;
      case html::TokenType::StartTag: {
        std::string_view name = html.TagName();
        if (name.size() == 2 && is(name, "td")) {
          if (inTD) return failWith(ErrNestedTD);
          Spans spans = html.HasAttrs() ? getSpans(html.Attrs()) : Spans{};
          if (spans.err) return failWith(spans.err);
          if (spans.rowspan != 1) {
            return failWith(platform::Errorf("rowspan={}, rowspans not supported", spans.rowspan));
          }
          if (spans.colspan > kMaxColspan) {
            return failWith(
                platform::Errorf("colspan={} exceeds the limit of {} columns", spans.colspan, kMaxColspan));
          }
          inTD = true;
          width_ = spans.colspan;
          // The common cell: plain text (or none) and its end tag, read in one step.
          if (html.NextPlainTextThenEndTd(content_, kMaxCellContent)) return EventKind::Cell;
        } else if (name.size() == 5 && is(name, "table")) {
          ++Page;
          return EventKind::TableStart;
        } else if (name.size() == 9 && is(name, "exception")) {
          return failWith(platform::NewError(renderStartTag(name, html.Attrs())));
        }
        break;
      }
      case html::TokenType::EndTag: {
        std::string_view name = html.TagName();
        switch (name.size()) {
          case 2:
            if (name[0] != 't') break;
            if (name[1] == 'd') return EventKind::Cell;
            if (name[1] == 'r') return EventKind::RowEnd;
            break;
          case 4:
            if (is(name, "page")) return EventKind::PageEnd;
            if (is(name, "html")) {
              err_ = platform::ErrEOF;
              return EventKind::DocumentEnd;
            }
            break;
          case 5:
            if (is(name, "table")) return EventKind::TableEnd;
            break;
          case 8:
            if (is(name, "document")) {
              err_ = platform::ErrEOF;
              return EventKind::DocumentEnd;
            }
            break;
        }
        break;
      }
      case html::TokenType::SelfClosingTag: {
        std::string_view name = html.TagName();
        if (name.size() == 2 && name[0] == 'b' && name[1] == 'r') {
          if (content_.size() + 1 > kMaxCellContent) return failWith(ErrCellTooLong);
          content_.push_back('\n');
        }
        break;
      }
      case html::TokenType::Comment:
      case html::TokenType::Doctype:
        break;
    }
  }
}

}  // namespace korvane::format::table
