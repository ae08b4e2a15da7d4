/*
 * Drives the tokenizer through its public calls and checks the tokens, the raw bytes and the final
 * error. Short inputs go through Render(), which turns a whole token stream into one line to
 * compare with a table, under several chunk sizes so that buffer refills fall in different places.
 * The later tests build inputs of about kMaxTokenSize bytes to reach buffer growth, the length
 * bound and the one-step cell read. The entity lookup is tested directly at the end.
 */
#include "pkg/platform/html/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pkg/platform/html/entities.h"
#include "tests/support/piece_reader.h"

namespace korvane::platform::html {
namespace {

using korvane::testing::PieceReader;

// The tokens as one line: T"text" S<name k="v"> E</name> C<name/> !"comment" D"doctype".
std::string Render(Tokenizer& z, std::string* raw = nullptr, Error* err = nullptr) {
  std::string out;
  for (;;) {
    TokenType tt = z.Next();
    // Taken before the switch, so it runs for the Error token too; that token has length 0 and
    // adds nothing.
    if (raw) raw->append(z.Raw());
    switch (tt) {
      case TokenType::Error:
        if (err) *err = z.Err();
        return out;
      case TokenType::Text:
      case TokenType::Comment:
      case TokenType::Doctype: {
        const char* kind = tt == TokenType::Text ? "T" : tt == TokenType::Comment ? "!" : "D";
        // The parentheses make the first addition one with a std::string; `kind + "\""` would try
        // to add two character pointers and not compile.
        out += kind + ("\"" + std::string(z.Text()) + "\" ");
        break;
      }
      case TokenType::EndTag:
        out += "E</" + std::string(z.TagName()) + "> ";
        break;
      case TokenType::StartTag:
      case TokenType::SelfClosingTag: {
        out += (tt == TokenType::StartTag ? "S<" : "C<") + std::string(z.TagName());
        // Values are written decoded and unescaped, so a quote inside one shows up bare, as in
        // e="f"g", and an attribute without a value reads d="".
        for (const auto& a : z.Attrs()) out += " " + a.Key + "=\"" + a.Val + "\"";
        out += tt == TokenType::StartTag ? "> " : "/> ";
        break;
      }
    }
  }
}

// std::string rather than a C string, because one input holds NUL bytes and is built with an
// explicit length of 12; a plain literal would end at its first NUL.
struct Case {
  std::string in, want;
};

// Each wanted line ends in a blank, since Render() writes one after every token. Two texts side by
// side, as for "a</>b", show that the dropped "</>" still ends the first text. "<br/ >" is a plain
// start tag because the byte before ">" is a blank, not "/".
const Case kCases[] = {
    // Tags, letter case, attribute forms.
    {"<TD ColSpan=2>x</Td>", R"(S<td colspan="2"> T"x" E</td> )"},
    {R"(<td a="1" b='2' c=3 d>)", R"(S<td a="1" b="2" c="3" d=""> )"},
    {R"(<a x=1 x=2>)", R"(S<a x="1" x="2"> )"},
    {R"(<a b = "c d" e='f"g' h=i'j>)", R"(S<a b="c d" e="f"g" h="i'j"> )"},
    {R"(<a b="x>y">)", R"(S<a b="x>y"> )"},
    {R"(<a b="c"d="e">)", R"(S<a b="c" d="e"> )"},
    {R"(<a =b>)", R"(S<a =b=""> )"},
    {R"(<a b=\"c\">)", R"(S<a b="\"c\""> )"},
    {"<a\tb\n=\rc\f>", R"(S<a b="c"> )"},
    {"</td x=\"1\">", "E</td> "},
    // Self-closing: "/" right before ">".
    {"<br/><br /><br/ ><BR>", "C<br/> C<br/> S<br> S<br> "},
    {"<a b=c/>", R"(C<a b="c/"/> )"},
    {"<a / b>", R"(S<a b=""> )"},
    {"</br/>", "E</br> "},
    // Text, and "<" that does not begin markup.
    {"a < b <3 <", R"(T"a < b <3 <" )"},
    {"a</>b", R"(T"a" T"b" )"},
    {"x</", R"(T"x" T"</" )"},
    // Comments, doctype, declarations, processing instructions.
    {"a<!-- c -->b", R"(T"a" !" c " T"b" )"},
    {"<!---->", R"(!"" )"},
    {"<!-->x", R"(!"" T"x" )"},
    {"<!--->x", R"(!"" T"x" )"},
    {"<!--a--->", R"(!"a-" )"},
    {"<!--a--!>b", R"(!"a" T"b" )"},
    {"<!--a-->-->", R"(!"a" T"-->" )"},
    {"<!--a\r\nb-->", "!\"a\nb\" "},
    {"<!DOCTYPE html>", R"(D"html" )"},
    {"<!doctype  x>", R"(D"x" )"},
    {"<![CDATA[a]]>b", R"(!"[CDATA[a]]" T"b" )"},
    {"<?xml version=\"1.0\"?>x", R"(!"?xml version="1.0"?" T"x" )"},
    {"<!x>", R"(!"x" )"},
    {"</ x>", R"(!" x" )"},
    // Input that ends inside markup: comments are delivered, tags dropped.
    {"a<!-- open", R"(T"a" !" open" )"},
    {"a<td", R"(T"a" )"},
    {"a<td b=\"c", R"(T"a" )"},
    {"a</td", R"(T"a" )"},
    {"<!", R"(!"" )"},
    // Character references and line ends in text.
    {"&amp;&lt;&gt;&quot;&#39;&nbsp;", "T\"&<>\"'\u00a0\" "},
    {"&#10;&#x41;&#X42;&#65", "T\"\nAB\x41\" "},
    {"&#0;&#xD800;&#x110000;&#99999999999;", "T\"\uFFFD\uFFFD\uFFFD\uFFFD\" "},
    {"&#x80;&#x81;&#150;", "T\"\u20ac\xc2\x81\u2013\" "},
    {"&#13;", "T\"\r\" "},
    {"&#;&#x;&;& &unknown;", R"(T"&#;&#x;&;& &unknown;" )"},
    {"&notit; &notin; &amp", "T\"\u00acit; \u2209 &\" "},
    {"&NotNestedGreaterGreater;&acE;", "T\"\u2aa2\u0338\u223e\u0333\" "},
    {"a\r\nb\rc\n\rd", "T\"a\nb\nc\n\nd\" "},
    {"a\r<b>", "T\"a\n\" S<b> "},
    // ... and in attribute values, where legacy names before "=" or alphanumerics stay.
    {R"(<a b="&amp;&lt" c="&notit" d="&not=" e="&not;x" f="&amp;x">)",
     "S<a b=\"&<\" c=\"&notit\" d=\"&not=\" e=\"\u00acx\" f=\"&x\"> "},
    {"<a b=\"x\r\ny\">", "S<a b=\"x\ny\"> "},
    {std::string("<a\0b c\0=\"\0\">", 12), "S<a\uFFFDb c\uFFFD=\"\uFFFD\"> "},
    // Raw-text elements.
    {"<script>a<b>&amp;</b></SCRIPT >c", R"(S<script> T"a<b>&amp;</b>" E</script> T"c" )"},
    {"<title>a&amp;<b></title>", R"(S<title> T"a&<b>" E</title> )"},
    {"<textarea></textarea>x", R"(S<textarea> E</textarea> T"x" )"},
    {"<style>a</styles></style>", R"(S<style> T"a</styles>" E</style> )"},
    {"<xmp>never closed <td>", R"(S<xmp> T"never closed <td>" )"},
    {"<plaintext>a</plaintext>b", R"(S<plaintext> T"a</plaintext>b" )"},
    {"<td><table></td>", "S<td> S<table> E</td> "},
};

TEST(HTMLTokenizer, Cases) {
  // The tokens must not depend on how the input is split. Small chunks make the scans run out of
  // bytes inside names, references and "-->" and resume after more(); the last size is larger than
  // any input in the table.
  for (size_t chunk : {size_t(1), size_t(3), size_t(1 << 20)}) {
    for (const auto& c : kCases) {
      PieceReader r(c.in, chunk);
      Tokenizer z(r);
      std::string raw;
      Error err;
      EXPECT_EQ(Render(z, &raw, &err), c.want) << c.in << " chunk " << chunk;
      // Malformed markup is not an error: every case, unfinished tags included, ends with a plain
      // ErrEOF.
      EXPECT_EQ(err, ErrEOF) << c.in;
      // Raw bytes cover the input except dropped markup ("</>", an unfinished tag).
      if (c.in.find("</>") == std::string::npos && c.want.find("E</") != std::string::npos) {
        // Reached only by cases whose wanted line has an end tag. "a<td" is left out this way: its
        // raw bytes add up to "a" alone, as the unfinished tag yields no token.
        EXPECT_EQ(raw, c.in) << c.in;
      }
    }
  }
}

TEST(HTMLTokenizer, RawIsExactBytes) {
  StringReader r("a&amp;\r\n<TD Colspan = '2' >x<!--c-->\r</td>");
  Tokenizer z(r);
  // Holds copies, because the view from Raw() is valid only until the next call of Next().
  std::vector<std::string> raws;
  while (z.Next() != TokenType::Error) raws.emplace_back(z.Raw());
  EXPECT_EQ(raws, (std::vector<std::string>{"a&amp;\r\n", "<TD Colspan = '2' >", "x", "<!--c-->", "\r", "</td>"}));
}

TEST(HTMLTokenizer, ErrorsAreSticky) {
  PieceReader r("text<a", 2, NewError("boom"));
  Tokenizer z(r);
  EXPECT_EQ(z.Next(), TokenType::Text);
  EXPECT_EQ(z.Text(), "text");
  EXPECT_EQ(z.Err(), Error());
  // Next() returns at once when the current token is an Error and leaves the stored error alone,
  // so each round sees "boom" again. The unfinished "<a" is dropped without a token.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(z.Next(), TokenType::Error);
    EXPECT_EQ(z.Err().message(), "boom");
  }
}

TEST(HTMLTokenizer, LongTokensGrowTheBuffer) {
  // The start tag takes 11 + 100000 + 2 = 100013 bytes, so the buffer doubles five times, from
  // 4096 to 131072. The text and the comment fit in that size; when the buffer is full they are
  // moved to its front instead of growing it.
  std::string text(100000, 'x');
  std::string in = "<td title=\"" + text + "\">" + text + "<!--" + text + "-->";
  PieceReader r(in, 777);
  Tokenizer z(r);
  ASSERT_EQ(z.Next(), TokenType::StartTag);
  ASSERT_EQ(z.Attrs().size(), 1u);
  EXPECT_EQ(z.Attrs()[0].Val, text);
  ASSERT_EQ(z.Next(), TokenType::Text);
  EXPECT_EQ(z.Text(), text);
  ASSERT_EQ(z.Next(), TokenType::Comment);
  EXPECT_EQ(z.Text(), text);
  EXPECT_EQ(z.Next(), TokenType::Error);
  EXPECT_EQ(z.Err(), ErrEOF);
}

// The tokenizer's own error object is local to its source file, so the tests compare messages.
// 16777216 is kMaxTokenSize, 16 << 20.
Error ErrTokenTooLongForTest() { return NewError("html: token longer than 16777216 bytes"); }

// An unterminated quote must not make the tokenizer hold the whole input.
class EndlessReader : public Reader {
 public:
  // Fills whatever space it is offered and never reports an end, so only the token bound can stop
  // the tokenizer. The total shows how much it asked for.
  IOResult Read(std::span<char> p) override {
    std::fill(p.begin(), p.end(), 'x');
    total += p.size();
    return {p.size(), {}};
  }
  size_t total = 0;
};

TEST(HTMLTokenizer, TokenLengthIsBounded) {
  // An open quote, an open comment and plain text. The first two give no token before the error;
  // the text gives one token of kMaxTokenSize bytes first.
  for (std::string prefix : {"<a b=\"", "<!--", ""}) {
    EndlessReader endless;
    StringReader head(prefix);
    // Read the prefix first, then the endless stream.
    class Concat : public Reader {
     public:
      Concat(Reader& a, Reader& b) : a_(a), b_(b) {}
      IOResult Read(std::span<char> p) override {
        if (!first_done_) {
          auto res = a_.Read(p);
          // The end of the prefix is hidden from the tokenizer: bytes that come with ErrEOF are
          // returned without it, and an empty read goes on to the endless stream in the same call.
          if (res.err == ErrEOF) first_done_ = true;
          if (res.n > 0 || !first_done_) return {res.n, {}};
        }
        return b_.Read(p);
      }

     private:
      Reader& a_;
      Reader& b_;
      bool first_done_ = false;
    } in(head, endless);
    Tokenizer z(in);
    TokenType tt;
    while ((tt = z.Next()) != TokenType::Error) {
      EXPECT_LE(z.Raw().size(), kMaxTokenSize);
    }
    EXPECT_EQ(z.Err().message(), "html: token longer than 16777216 bytes") << prefix;
    // The token starts at offset 0, so reading stops when the buffer is full at kMaxTokenSize + 16
    // bytes, prefix included; 4096 leaves some slack.
    EXPECT_LE(endless.total, kMaxTokenSize + 4096) << prefix;
  }
}

TEST(HTMLTokenizer, TokenBoundIsExact) {
  const size_t max = kMaxTokenSize;
  // "<!--" and "-->" take 7 bytes. In the same way the tag cases subtract 12, for the 10 bytes up
  // to the opening quote and the 2 of the closing quote and ">".
  const std::string comment = "<!--" + std::string(max - 7, 'c') + "-->";  // max bytes in all
  struct Case {
    std::string name;
    std::string in;
    std::vector<size_t> want;  // the raw lengths of the tokens before the end
    Error end;
  };
  // One byte over the bound, a text is cut and still delivered, while a comment or tag yields no
  // token. In both cases the "<b>" behind it is never seen.
  const Case cases[] = {
      {"a text at the bound", std::string(max, 'x') + "<b>", {max, 3}, ErrEOF},
      {"a text at the bound before a raw-text end tag", "<noframes>" + std::string(max, 'x') + "</noframes>",
       {10, max, 11}, ErrEOF},
      {"a text a byte over keeps the bound", std::string(max + 1, 'x') + "<b>", {max}, ErrTokenTooLongForTest()},
      {"a comment at the bound", comment + "<b>", {max, 3}, ErrEOF},
      {"a comment a byte over", "<!--x" + comment.substr(4) + "<b>", {}, ErrTokenTooLongForTest()},
      {"a tag at the bound", "<a title=\"" + std::string(max - 12, 't') + "\"><b>", {max, 3}, ErrEOF},
      {"a tag a byte over", "<a title=\"" + std::string(max - 11, 't') + "\"><b>", {}, ErrTokenTooLongForTest()},
      {"a raw text a byte over keeps the bound", "<noframes>" + std::string(max + 1, 'x') + "</noframes>",
       {10, max}, ErrTokenTooLongForTest()},
  };
  for (const auto& c : cases) {
    StringReader r(c.in);
    Tokenizer z(r);
    std::vector<size_t> got;
    while (z.Next() != TokenType::Error) got.push_back(z.Raw().size());
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(z.Err().message(), c.end.message()) << c.name;
  }
}

// The one-step cell read refuses a text over the bound whatever limit it is given; Next() then
// hands out the text's first kMaxTokenSize bytes and ends. A text of kMaxTokenSize bytes first
// grows the buffer to its largest size; "<i>" then straddles the buffer's end, so that the read
// behind it takes in the whole cell and the one-step read can see it.
TEST(HTMLTokenizer, PlainCellTextOverTheBound) {
  const size_t max = kMaxTokenSize;
  for (size_t n : {max, max + 1}) {
    // The full buffer of max + 16 bytes ends after "<i": max + 3 + 11 + 2. Finishing that tag
    // moves its 2 bytes to the front and leaves room for max + 14; the rest, ">", "<td>", the text
    // and "</td>", needs n + 10, at most max + 11.
    StringReader r(std::string(max, 'x') + "<b>" + std::string(11, 'f') + "<i><td>" + std::string(n, 'c') + "</td>");
    Tokenizer z(r);
    for (TokenType want : {TokenType::Text, TokenType::StartTag, TokenType::Text, TokenType::StartTag, TokenType::StartTag}) {
      ASSERT_EQ(z.Next(), want) << n;
    }
    ASSERT_EQ(z.TagName(), "td");
    std::string out;
    if (n == max) {
      // npos stands for no limit of the caller's; the call itself lowers it to kMaxTokenSize,
      // which a text of exactly that length still meets.
      ASSERT_TRUE(z.NextPlainTextThenEndTd(out, std::string::npos));
      EXPECT_EQ(out.size(), max);
      continue;
    }
    EXPECT_FALSE(z.NextPlainTextThenEndTd(out, std::string::npos));
    // A refusal leaves both `out` and the tokenizer's position untouched, so Next() below starts
    // at the same text.
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(z.Next(), TokenType::Text);
    EXPECT_EQ(z.Raw().size(), max);
    EXPECT_EQ(z.Next(), TokenType::Error);
    EXPECT_EQ(z.Err().message(), ErrTokenTooLongForTest().message());
  }
}

TEST(HTMLEntities, Table) {
  // Names are looked up without the "&" but with their ";" where there is one. "amp" is also known
  // without it, "notin" is not, and an unknown name gives an empty result.
  EXPECT_EQ(LookupEntity("amp;"), "&");
  EXPECT_EQ(LookupEntity("amp"), "&");
  EXPECT_EQ(LookupEntity("CounterClockwiseContourIntegral;"), "\u2233");
  EXPECT_EQ(LookupEntity("zwnj;"), "\u200c");
  EXPECT_EQ(LookupEntity("AElig"), "\u00c6");
  EXPECT_EQ(LookupEntity("notin"), "");
  EXPECT_EQ(LookupEntity(""), "");
}

}  // namespace
}  // namespace korvane::platform::html
