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

NextResult fail(Error err) { return {Token{}, std::move(err)}; }

}  // namespace

NextResult Tokenizer::Next() {
  // Per-call state: none of it carries over to the next call.
  bool inTD = false;
  int64_t cellWidth = 0;
  std::string content;
  auto append = [&](std::string_view piece) {
    if (content.size() + piece.size() > kMaxCellContent) return false;
    content.append(piece);
    return true;
  };
  for (;;) {
    switch (html.Next()) {
      case html::TokenType::Error: {
        Error err = html.Err();
        if (err == platform::ErrEOF) return fail(platform::ErrUnexpectedEOF);
        return fail(err);
      }
      case html::TokenType::Text:
        if (inTD && !append(html.Text())) return fail(ErrCellTooLong);
        break;
      case html::TokenType::StartTag: {
        std::string_view name = html.TagName();
        if (name == "td") {
          if (inTD) return fail(ErrNestedTD);
          Spans spans = getSpans(html.Attrs());
          if (spans.err) return fail(spans.err);
          if (spans.rowspan != 1) return fail(platform::Errorf("rowspan={}, rowspans not supported", spans.rowspan));
          if (spans.colspan > kMaxColspan) {
            return fail(platform::Errorf("colspan={} exceeds the limit of {} columns", spans.colspan, kMaxColspan));
          }
          inTD = true;
          cellWidth = spans.colspan;
        } else if (name == "table") {
          ++Page;
          return {TableStart{Page}, {}};
        } else if (name == "exception") {
          return fail(platform::NewError(renderStartTag(name, html.Attrs())));
        }
        break;
      }
      case html::TokenType::EndTag: {
        std::string_view name = html.TagName();
        switch (name.size()) {
          case 2:
            if (name == "td") return {Cell{std::move(content), cellWidth}, {}};
            if (name == "tr") return {RowEnd{}, {}};
            break;
          case 4:
            if (name == "page") return {PageEnd{}, {}};
            if (name == "html") return {DocumentEnd{}, platform::ErrEOF};
            break;
          case 5:
            if (name == "table") return {TableEnd{}, {}};
            break;
          case 8:
            if (name == "document") return {DocumentEnd{}, platform::ErrEOF};
            break;
        }
        break;
      }
      case html::TokenType::SelfClosingTag:
        if (html.TagName() == "br" && !append("\n")) return fail(ErrCellTooLong);
        break;
      case html::TokenType::Comment:
      case html::TokenType::Doctype:
        break;
    }
  }
}

}  // namespace korvane::format::table
