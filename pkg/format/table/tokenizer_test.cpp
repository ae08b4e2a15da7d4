#include "pkg/format/table/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/piece_reader.h"

namespace korvane::format::table {
namespace {

using korvane::testing::PieceReader;
using platform::Error;

// Events as one line, "T1 C[a]1 R TE P D", and the final error's message after "| ".
std::string Events(Tokenizer& t) {
  std::string out;
  for (;;) {
    NextResult res = t.Next();
    std::visit(
        [&](const auto& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, TableStart>) out += "T" + std::to_string(ev.Page) + " ";
          if constexpr (std::is_same_v<E, Cell>) out += "C[" + ev.Content + "]" + std::to_string(ev.Width) + " ";
          if constexpr (std::is_same_v<E, RowEnd>) out += "R ";
          if constexpr (std::is_same_v<E, TableEnd>) out += "TE ";
          if constexpr (std::is_same_v<E, PageEnd>) out += "P ";
          if constexpr (std::is_same_v<E, DocumentEnd>) out += "D ";
        },
        res.token);
    if (res.err) {
      EXPECT_EQ(std::holds_alternative<DocumentEnd>(res.token), res.err == platform::ErrEOF);
      return out + "| " + res.err.message();
    }
  }
}

struct Case {
  std::string in, want;
};

const Case kCases[] = {
    // The worked example.
    {"<document><page number=\"1\"><table><tr><td>a</td><td colspan=\"2\">b<br/>c</td></tr></table></page>"
     "<page number=\"2\"></page></document>",
     "T1 C[a]1 C[b\nc]2 R TE P P D | EOF"},
    // Unexpected end anywhere, also right after a complete table.
    {"", "| unexpected EOF"},
    {"<document><page><table><tr><td>a</td></tr></table></page>", "T1 C[a]1 R TE P | unexpected EOF"},
    {"<document><table><tr><td>a", "T1 | unexpected EOF"},
    {"<document><table><tr><td>a</td", "T1 | unexpected EOF"},
    {"<html><td>a</td></html><td>b</td>", "C[a]1 D | EOF"},
    // References and CR LF in cells.
    {"<td>&amp;&lt;&#10;&nbsp;</td><td>a\r\nb\rc</td></document>", "C[&<\n\u00a0]1 C[a\nb\nc]1 D | EOF"},
    // Letter case and quoting forms of colspan.
    {"<TABLE><TR><TD COLSPAN=2>x</TD><Td ColSpan='2'>y</tD></Tr></TaBle></DOCUMENT>", "T1 C[x]2 C[y]2 R TE D | EOF"},
    // br forms.
    {"<td>a<br>b<br />c</br>d<BR/>e</td></document>", "C[ab\ncd\ne]1 D | EOF"},
    {"<br/><br/><td>a</td></document>", "C[\n\na]1 D | EOF"},
    {"<br/></tr><td>a</td></document>", "R C[a]1 D | EOF"},
    // Comments and inline elements inside cells; text outside cells.
    {"<tr> x <td>a<!-- c -->b <span>s</span><b>t</b> </td> y </tr></document>", "C[ab st ]1 R D | EOF"},
    // Nested and unmatched td.
    {"<td>a<td>b</td>", "| nested <td> not allowed"},
    {"</td><br/></td></document>", "C[]0 C[\n]0 D | EOF"},
    {"<td>a</tr></td></document>", "R C[]0 D | EOF"},
    {"<td>a<table></td></document>", "T1 C[]0 D | EOF"},
    // Spans.
    {"<td colspan=3>a</td><td colspan=0x10>b</td><td colspan=2x>c</td><td colspan=1 colspan=4>d</td></document>",
     "C[a]3 C[b]16 C[c]2 C[d]4 D | EOF"},
    {"<td colspan=abc>a</td>", "| expected integer"},
    {"<td colspan=abc colspan=2>a</td></document>", "C[a]2 D | EOF"},
    {"<td colspan=2 colspan=abc>a</td>", "| expected integer"},
    {"<td colspan=\"\">a</td>", "| expected integer"},
    {"<td colspan=-1 rowspan=1>a</td></document>", "C[a]-1 D | EOF"},
    {"<td rowspan=2>a</td>", "| rowspan=2, rowspans not supported"},
    {"<td rowspan=0>a</td>", "| rowspan=0, rowspans not supported"},
    {"<td colspan=16384>a</td></document>", "C[a]16384 D | EOF"},
    {"<td colspan=16385>a</td>", "| colspan=16385 exceeds the limit of 16384 columns"},
    {"<td colspan=99999999999999999999>a</td>", "| integer out of range: \"99999999999999999999\""},
    // Self-closing forms that yield nothing.
    {"<td/><table/><exception type=\"x\"/><truncated></truncated><truncated/></document>", "D | EOF"},
    // Table ordinals never reset.
    {"<page><table></table><table></table></page><page><table></table></page></document>",
     "T1 TE T2 TE P T3 TE P D | EOF"},
    // exception before and after the end of the document.
    {"<document><exception type=\"GError\" data=\"Document is encrypted\"></exception></document>",
     "| <exception type=\"GError\" data=\"Document is encrypted\">"},
    {"<document></document><exception type=\"internal\" data=\"x\"></exception>", "D | EOF"},
    {"<EXCEPTION TYPE='a' data=\"&amp;&lt;&gt;&#39;&quot;&#13;%d\" flag>", "| <exception type=\"a\" "
                                                                             "data=\"&amp;&lt;&gt;&#39;&#34;&#13;%d\" "
                                                                             "flag=\"\">"},
};

TEST(TableTokenizer, Cases) {
  for (size_t chunk : {size_t(1), size_t(1 << 20)}) {
    for (const auto& c : kCases) {
      PieceReader r(c.in, chunk);
      auto t = NewTokenizer(r);
      EXPECT_EQ(Events(*t), c.want) << c.in << " chunk " << chunk;
    }
  }
}

TEST(TableTokenizer, ReadErrorsPassUnchanged) {
  Error boom = platform::NewError("boom");
  PieceReader r("<table><tr><td>a", 4, boom);
  Tokenizer t(r);
  EXPECT_TRUE(std::holds_alternative<TableStart>(t.Next().token));
  NextResult res = t.Next();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(res.token));
  EXPECT_EQ(res.err, boom);
}

TEST(TableTokenizer, AfterEndOfInputUnexpectedEOFRepeats) {
  PieceReader r("<table>", 100);
  Tokenizer t(r);
  EXPECT_EQ(t.Next().err, Error());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Next().err, platform::ErrUnexpectedEOF);
  EXPECT_EQ(t.Page, 1);
}

TEST(TableTokenizer, ReadsOnAfterDocumentEnd) {
  PieceReader r("</document><table><exception>", 100);
  Tokenizer t(r);
  EXPECT_EQ(t.Next().err, platform::ErrEOF);
  EXPECT_TRUE(std::holds_alternative<TableStart>(t.Next().token));
  EXPECT_EQ(t.Next().err.message(), "<exception>");
}

TEST(TableTokenizer, CellTextIsBounded) {
  std::string piece(1 << 20, 'x');
  std::string in = "<td>";
  for (size_t i = 0; i <= kMaxCellContent / piece.size(); ++i) in += piece + "<!---->";
  PieceReader r(in, 1 << 16);
  Tokenizer t(r);
  EXPECT_EQ(t.Next().err.message(), "cell text exceeds the limit of 16777216 bytes");
}

TEST(TableTokenizer, CellTextBoundIsExact) {
  const size_t max = kMaxCellContent;
  const std::string tooLong = "cell text exceeds the limit of 16777216 bytes";
  const std::string tokenTooLong = "html: token longer than 16777216 bytes";
  struct Case {
    std::string name;
    std::string cell;  // between <td> and </td>
    size_t want;       // the length of Content, or 0 for a failure
    std::string wantErr;
  };
  const Case cases[] = {
      {"one text a byte short", std::string(max - 1, 'x'), max - 1, ""},
      {"one text at the bound", std::string(max, 'x'), max, ""},
      {"one text a byte over", std::string(max + 1, 'x'), 0, tokenTooLong},
      // The HTML tokenizer bounds the raw text, which references make longer than the decoded.
      {"decoded text at the raw bound", "&amp;" + std::string(max - 5, 'x'), max - 4, ""},
      {"decoded text over the raw bound", "&amp;" + std::string(max - 1, 'x'), 0, tokenTooLong},
      {"two texts at the bound", std::string(max / 2, 'x') + "<!---->" + std::string(max / 2, 'y'), max, ""},
      {"two texts a byte over", std::string(max / 2, 'x') + "<!---->" + std::string(max / 2 + 1, 'y'), 0, tooLong},
      {"a line break at the bound", std::string(max - 1, 'x') + "<br/>", max, ""},
      {"a line break over it", std::string(max, 'x') + "<br/>", 0, tooLong},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1} << 16, size_t{4093}}) {
      PieceReader r("<td>" + c.cell + "</td>", chunk);
      Tokenizer t(r);
      auto [token, err] = t.Next();
      if (c.want == 0) {
        EXPECT_EQ(err.message(), c.wantErr) << c.name;
        continue;
      }
      ASSERT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(std::get<Cell>(token).Content.size(), c.want) << c.name;
    }
  }
}

TEST(TableTokenizer, AttrMapLastWins) {
  std::vector<platform::html::Attribute> attrs = {{"type", "a"}, {"data", "b"}, {"type", "c"}};
  auto m = attrMap(attrs);
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"data", "b"}, {"type", "c"}}));
}

}  // namespace
}  // namespace korvane::format::table
