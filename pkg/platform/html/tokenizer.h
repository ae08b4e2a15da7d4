// A streaming HTML tokenizer (the WHATWG tokenization rules, starting in the data state, as for a
// fragment with no context element).
//
// It yields text, start tag, end tag, self-closing tag, comment and doctype tokens one at a time
// and finally an error token: Err() is ErrEOF at the end of input, or the stream's read error.
// Tag and attribute names are lower-cased; attributes come in markup order, repeated names
// included; character references in text and attribute values are decoded; CR LF and lone CR
// become LF. After a start tag of a raw-text element (script, style, textarea, title, xmp,
// iframe, noembed, noframes, noscript, plaintext) everything up to its end tag is one text token.
// Raw() gives the exact input bytes of the current token.
//
// The input buffer starts at 4096 bytes and grows only to hold the longest single token. A token
// longer than kMaxTokenSize ends tokenizing with an Error token ("html: token longer than
// 16777216 bytes"), after any text read up to that point, so that malformed input (an unclosed
// comment or quote) cannot claim unbounded memory.
// The tokenizer reads from `r` but neither owns nor closes it; one thread uses it at a time.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/io.h"

namespace korvane::platform::html {

// The longest token the tokenizer holds.
inline constexpr size_t kMaxTokenSize = 16 << 20;

enum class TokenType { Error, Text, StartTag, EndTag, SelfClosingTag, Comment, Doctype };

struct Attribute {
  std::string Key;  // lower-cased
  std::string Val;  // references decoded
};

class Tokenizer {
 public:
  explicit Tokenizer(Reader& r);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Advances to the next token and returns its type. After an Error token every further call
  // returns Error again.
  TokenType Next();
  // ErrEOF or the read error; empty unless the current token is an Error token.
  Error Err() const;
  // The exact input bytes of the current token; valid until the next call of Next().
  std::string_view Raw() const;
  // The decoded text of a Text, Comment or Doctype token; valid until the next call of Next().
  std::string_view Text();
  // Appends Text() to `out` and returns true, or returns false when `out` would grow longer than
  // `limit` (`out` may then hold part of the text).
  bool AppendText(std::string& out, size_t limit);
  // The lower-cased name of a tag token.
  std::string_view TagName();
  // The attributes of a start or self-closing tag, in markup order.
  const std::vector<Attribute>& Attrs();
  // True when Attrs() is not empty, without building it.
  bool HasAttrs() const;
  // When the next tokens are a text token that needs no decoding (or none) and then the end tag
  // "</td>", all already read: reads both as Next() would, appends the text to `out` and returns
  // true; the end tag is then the current token. Otherwise, or when `out` would grow longer than
  // `limit` or than kMaxTokenSize, returns false and changes nothing (Next() reads on from there).
  bool NextPlainTextThenEndTd(std::string& out, size_t limit) {
    return nextPlainTextThenEndTd(out, std::min(limit, kMaxTokenSize));
  }

 private:
  // The step above; a limit of at most kMaxTokenSize bounds the text's length as well.
  bool nextPlainTextThenEndTd(std::string& out, size_t limit);

  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::platform::html
