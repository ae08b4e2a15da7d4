#include "pkg/platform/html/tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pkg/platform/html/entities.h"
#include "pkg/platform/utf8.h"

namespace korvane::platform::html {

namespace {

constexpr size_t kInitialBufferSize = 4096;
// The buffer holds the longest token and the few bytes past its end that tell where it ends (the
// byte after the "<" that ends a text, the name of a raw-text end tag and the byte behind it).
constexpr size_t kLookahead = 16;
constexpr size_t kMaxBufferSize = kMaxTokenSize + kLookahead;
// Reads in a row that return neither data nor an error before the stream counts as broken.
constexpr int kMaxEmptyReads = 100;

const Error ErrTokenTooLong = Errorf("html: token longer than {} bytes", kMaxTokenSize);
const Error ErrNoProgress = NewError("multiple Read calls return no data or error");

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Byte classes for the scanning loops, one table lookup per byte.
enum : uint8_t {
  kLt = 1,       // '<'
  kSpecial = 2,  // '&' or CR in text: the text needs decoding
  kSpace = 4,    // HTML white space
  kNameEnd = 8,  // ends a tag name: white space, '/', '>'
  kKeyEnd = 16,  // ends an attribute name: white space, '/', '>', '='
  kUnquotedEnd = 32,  // ends an unquoted attribute value: white space, '>'
  kFold = 64,    // an upper-case ASCII letter or NUL: the name needs lower-casing
};

struct ByteClasses {
  uint8_t c[256] = {};
  constexpr ByteClasses() {
    c[static_cast<uint8_t>('<')] = kLt;
    c[static_cast<uint8_t>('&')] = kSpecial;
    for (char sp : {' ', '\t', '\n', '\f', '\r'}) c[static_cast<uint8_t>(sp)] |= kSpace | kNameEnd | kKeyEnd | kUnquotedEnd;
    c[static_cast<uint8_t>('\r')] |= kSpecial;
    c[static_cast<uint8_t>('/')] |= kNameEnd | kKeyEnd;
    c[static_cast<uint8_t>('>')] |= kNameEnd | kKeyEnd | kUnquotedEnd;
    c[static_cast<uint8_t>('=')] |= kKeyEnd;
    for (int k = 'A'; k <= 'Z'; ++k) c[k] |= kFold;
    c[0] |= kFold;
  }
};
constexpr ByteClasses kClasses;
inline uint8_t cls(char ch) { return kClasses.c[static_cast<uint8_t>(ch)]; }

// The first byte at or after p that is '<', '&' or CR, or a point less than 16 bytes before e
// (the caller goes on byte by byte there).
inline const char* skipPlainText(const char* p, const char* e) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
  while (e - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)), _mm_cmpeq_epi8(v, cr));
    int m = _mm_movemask_epi8(hit);
    if (m) return p + __builtin_ctz(m);
    p += 16;
  }
#else
  (void)e;
#endif
  return p;
}

bool isAlpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Appends a name lower-cased (ASCII letters only), NUL bytes as U+FFFD.
void appendName(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\0') {
      AppendRune(out, kRuneError);
    } else {
      out.push_back(lower(c));
    }
  }
}

// Elements whose content up to their end tag is one text token.
constexpr std::string_view kRawTextElements[] = {"script",   "style",    "textarea", "title",    "xmp",
                                                 "iframe",   "noembed",  "noframes", "noscript", "plaintext"};

// The raw-text element named `name` (any letter case), or an empty view.
std::string_view rawTextElement(std::string_view name) {
  if (name.size() < 3 || name.size() > 9) return {};
  char first = lower(name[0]);
  for (auto raw : kRawTextElements) {
    if (raw[0] == first && equalFold(name, raw)) return raw;
  }
  return {};
}

}  // namespace

class Tokenizer::Impl {
 public:
  explicit Impl(Reader& r) : r_(r), buf_(new char[kInitialBufferSize]), cap_(kInitialBufferSize) {}

  TokenType Next();

  Reader& r_;
  std::unique_ptr<char[]> buf_;
  size_t cap_;
  size_t start_ = 0;  // offset of the current token in buf_
  size_t end_ = 0;    // end of the bytes read so far
  size_t len_ = 0;    // length of the current token's raw bytes
  bool input_done_ = false;
  Error input_err_;  // ErrEOF, the read error or ErrTokenTooLong, once input_done_

  TokenType tt_ = TokenType::Text;
  bool started_ = false;
  Error err_;
  // Spans of the current token, as offsets from start_: the text of a text, comment or doctype
  // token, or the name of a tag.
  size_t data_start_ = 0, data_end_ = 0;
  struct AttrSpan {
    size_t key_start, key_end, val_start, val_end;
  };
  std::vector<AttrSpan> spans_;
  // Raw text: the element whose end tag ends the next text token, and how the current text
  // token decodes.
  std::string raw_tag_;
  bool text_refs_ = true;
  bool text_nul_ = false;
  bool text_plain_ = false;  // the text token holds no byte that decoding would change
  bool name_plain_ = false;  // the tag name is already lower case

  // Lazily built views of the current token.
  bool text_ready_ = false, name_ready_ = false, attrs_ready_ = false;
  std::string_view text_view_, name_view_;
  std::string text_, name_;
  std::vector<Attribute> attrs_;

  std::string_view span(size_t b, size_t e) const { return {buf_.get() + start_ + b, e - b}; }

  // The byte at offset `off` from the token start, reading more input as needed; -1 at the end.
  int at(size_t off) {
    if (start_ + off < end_) return static_cast<unsigned char>(buf_[start_ + off]);
    return atSlow(off);
  }
  int atSlow(size_t off) {
    while (start_ + off >= end_) {
      if (!more()) return -1;
    }
    return static_cast<unsigned char>(buf_[start_ + off]);
  }

  // Reads more input behind end_, moving the current token to the buffer's front or growing the
  // buffer when it is full. Returns false when nothing more can be had.
  bool more() {
    if (input_done_) return false;
    if (end_ == cap_) {
      if (start_ > 0) {
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      } else if (cap_ >= kMaxBufferSize) {
        input_done_ = true;
        input_err_ = ErrTokenTooLong;
        return false;
      } else {
        size_t cap = std::min(cap_ * 2, kMaxBufferSize);
        std::unique_ptr<char[]> grown(new char[cap]);
        std::memcpy(grown.get(), buf_.get(), end_);
        buf_ = std::move(grown);
        cap_ = cap;
      }
    }
    for (int i = 0; i < kMaxEmptyReads; ++i) {
      auto [n, err] = r_.Read(std::span<char>(buf_.get() + end_, cap_ - end_));
      end_ += n;
      if (err) {
        input_done_ = true;
        input_err_ = err;
        return n > 0;
      }
      if (n > 0) return true;
    }
    input_done_ = true;
    input_err_ = ErrNoProgress;
    return false;
  }

  // Offset of the first `c` at or after `off`, reading on; npos at the end of input.
  size_t find(size_t off, char c) {
    for (;;) {
      if (start_ + off < end_) {
        const char* p = buf_.get() + start_ + off;
        const void* hit = std::memchr(p, c, end_ - start_ - off);
        if (hit) return off + (static_cast<const char*>(hit) - p);
        off = end_ - start_;
      }
      if (!more()) return std::string_view::npos;
    }
  }

  TokenType errorToken() {
    len_ = 0;
    err_ = input_err_;
    return tt_ = TokenType::Error;
  }
  // A token longer than kMaxTokenSize (one that ran into the buffer's lookahead bytes) ends
  // tokenizing: the next token is the error. Checked where a token's length is measured, not on
  // the short tags; kept out of line so that the checks cost the hot path a compare only.
  [[gnu::cold, gnu::noinline]] void endTooLong() {
    input_done_ = true;
    input_err_ = ErrTokenTooLong;
  }
  // A text too long keeps its first kMaxTokenSize bytes, as one cut by a full buffer does; the
  // bytes behind them are dropped, so that the next call finds only the error.
  [[gnu::cold, gnu::noinline]] size_t cutTooLongText() {
    end_ = start_ + kMaxTokenSize;
    endTooLong();
    return kMaxTokenSize;
  }
  TokenType textToken(size_t n, bool refs, bool nul, bool plain = false) {
    if (n > kMaxTokenSize) [[unlikely]] n = cutTooLongText();
    len_ = n;
    text_plain_ = plain;
    data_start_ = 0;
    data_end_ = n;
    text_refs_ = refs;
    text_nul_ = nul;
    return tt_ = TokenType::Text;
  }
  TokenType dataToken(TokenType tt, size_t len, size_t b, size_t e) {
    if (len > kMaxTokenSize) [[unlikely]] {
      endTooLong();
      return errorToken();
    }
    len_ = len;
    data_start_ = b;
    data_end_ = e;
    return tt_ = tt;
  }

  bool readRawText(TokenType* out);
  TokenType readComment(size_t off);
  TokenType readBogusComment(size_t off);
  TokenType readDoctype(size_t off);
  // Reads a tag whose name starts at offset 2 (end tag) or 1 (start tag). False when the input
  // ends inside it.
  bool readTag(bool end_tag);
  // Reads a start or self-closing tag at the token start.
  TokenType startTag() {
    if (!readTag(false)) return errorToken();
    std::string_view raw = rawTextElement(span(data_start_, data_end_));
    if (!raw.empty()) raw_tag_ = raw;
    tt_ = buf_[start_ + len_ - 2] == '/' ? TokenType::SelfClosingTag : TokenType::StartTag;
    readyName();
    return tt_;
  }
  // Reads an end tag at the token start.
  TokenType endTag() {
    if (!readTag(true)) return errorToken();
    readyName();
    return tt_ = TokenType::EndTag;
  }
  // A tag of `len` bytes whose two-letter lower-case name starts at `name` and that has no
  // attributes, already checked by the caller.
  TokenType shortTag(TokenType tt, size_t len, size_t name) {
    len_ = len;
    data_start_ = name;
    data_end_ = name + 2;
    name_plain_ = true;
    spans_.clear();
    name_view_ = span(data_start_, data_end_);
    name_ready_ = true;
    return tt_ = tt;
  }
  // A tag name already in lower case is its raw bytes: TagName() then has nothing to build.
  void readyName() {
    if (name_plain_) {
      name_view_ = span(data_start_, data_end_);
      name_ready_ = true;
    }
  }
  // One pass over the buffered bytes: the tag's length, or 0 when the buffer ends inside it.
  size_t scanTag(bool end_tag);
  void skipSpace(size_t& i) {
    while (isSpace(at(i))) ++i;
  }
};

bool Tokenizer::Impl::readRawText(TokenType* out) {
  bool plaintext = raw_tag_ == "plaintext";
  bool rcdata = raw_tag_ == "textarea" || raw_tag_ == "title";
  size_t i = 0;
  for (;;) {
    size_t lt = plaintext ? std::string_view::npos : find(i, '<');
    if (lt == std::string_view::npos) {
      // The rest of the input is the element's text.
      while (more()) {
      }
      size_t n = end_ - start_;
      raw_tag_.clear();
      if (n == 0) return false;
      *out = textToken(n, rcdata, true);
      return true;
    }
    i = lt + 1;
    if (at(i) != '/') continue;
    bool match = true;
    for (size_t k = 0; k < raw_tag_.size(); ++k) {
      if (lower(static_cast<char>(at(i + 1 + k))) != raw_tag_[k]) {
        match = false;
        break;
      }
    }
    if (!match) continue;
    int c = at(i + 1 + raw_tag_.size());
    if (!(isSpace(c) || c == '/' || c == '>')) continue;
    raw_tag_.clear();
    if (lt == 0) return false;  // no text: the end tag comes next
    *out = textToken(lt, rcdata, true);
    return true;
  }
}

TokenType Tokenizer::Impl::readComment(size_t off) {
  // "<!-->" and "<!--->" are empty comments.
  if (at(off) == '>') return dataToken(TokenType::Comment, off + 1, off, off);
  if (at(off) == '-' && at(off + 1) == '>') return dataToken(TokenType::Comment, off + 2, off, off);
  // The comment ends at "-->" or "--!>"; the input's end also ends it.
  size_t i = off;
  for (;;) {
    size_t dash = find(i, '-');
    if (dash == std::string_view::npos) {
      size_t n = end_ - start_;
      return dataToken(TokenType::Comment, n, off, n);
    }
    if (at(dash + 1) == '-') {
      int c = at(dash + 2);
      if (c == '>') return dataToken(TokenType::Comment, dash + 3, off, dash);
      if (c == '!' && at(dash + 3) == '>') return dataToken(TokenType::Comment, dash + 4, off, dash);
    }
    i = dash + 1;
  }
}

TokenType Tokenizer::Impl::readBogusComment(size_t off) {
  size_t gt = find(off, '>');
  if (gt == std::string_view::npos) {
    size_t n = end_ - start_;
    return dataToken(TokenType::Comment, n, off, n);
  }
  return dataToken(TokenType::Comment, gt + 1, off, gt);
}

TokenType Tokenizer::Impl::readDoctype(size_t off) {
  size_t i = off;
  skipSpace(i);
  size_t gt = find(i, '>');
  if (gt == std::string_view::npos) {
    size_t n = end_ - start_;
    return dataToken(TokenType::Doctype, n, std::min(i, n), n);
  }
  return dataToken(TokenType::Doctype, gt + 1, i, gt);
}

size_t Tokenizer::Impl::scanTag(bool end_tag) {
  const char* b = buf_.get() + start_;
  const char* e = buf_.get() + end_;
  const char* p = b + (end_tag ? 2 : 1);
  uint8_t fold = 0;
  while (p < e && !(cls(*p) & kNameEnd)) fold |= cls(*p++);
  if (p == e) return 0;
  data_start_ = end_tag ? 2 : 1;
  data_end_ = p - b;
  name_plain_ = !(fold & kFold);
  spans_.clear();
  for (;;) {
    // Before an attribute name: white space and "/" are skipped.
    while (p < e && (*p == '/' || (cls(*p) & kSpace))) ++p;
    if (p == e) return 0;
    if (*p == '>') return p + 1 - b;
    AttrSpan a{};
    a.key_start = p - b;
    ++p;  // the first character may be "="
    while (p < e && !(cls(*p) & kKeyEnd)) ++p;
    a.key_end = p - b;
    while (p < e && (cls(*p) & kSpace)) ++p;
    if (p == e) return 0;
    a.val_start = a.val_end = p - b;
    if (*p == '=') {
      ++p;
      while (p < e && (cls(*p) & kSpace)) ++p;
      if (p == e) return 0;
      if (*p == '"' || *p == '\'') {
        const char* close = static_cast<const char*>(std::memchr(p + 1, *p, e - p - 1));
        if (!close) return 0;
        a.val_start = p + 1 - b;
        a.val_end = close - b;
        p = close + 1;
      } else {
        const char* v = p;
        while (p < e && !(cls(*p) & kUnquotedEnd)) ++p;
        if (p == e) return 0;
        a.val_start = v - b;
        a.val_end = p - b;
      }
    }
    if (!end_tag) spans_.push_back(a);
  }
}

bool Tokenizer::Impl::readTag(bool end_tag) {
  for (;;) {
    size_t n = scanTag(end_tag);
    if (n > kMaxTokenSize) [[unlikely]] {
      endTooLong();
      return false;
    }
    if (n > 0) {
      len_ = n;
      return true;
    }
    if (!more()) return false;
  }
}

TokenType Tokenizer::Impl::Next() {
  text_ready_ = name_ready_ = attrs_ready_ = false;
  if (started_ && tt_ == TokenType::Error) return tt_;
  started_ = true;
  start_ += len_;
  len_ = 0;
  if (!raw_tag_.empty()) {
    TokenType tt;
    if (readRawText(&tt)) return tt;
  }
  for (;;) {
    // Most tokens are tags: a "<" with a letter or "/" and a letter behind it goes straight to
    // the tag scan; the most frequent tags, written without attributes or blanks, need none.
    if (start_ + 5 <= end_ && buf_[start_] == '<') {
      const char* p = buf_.get() + start_;
      if (p[1] == 't' && (p[2] == 'd' || p[2] == 'r') && p[3] == '>') return shortTag(TokenType::StartTag, 4, 1);
      if (p[1] == '/' && p[2] == 't' && (p[3] == 'd' || p[3] == 'r') && p[4] == '>') {
        return shortTag(TokenType::EndTag, 5, 2);
      }
      if (p[1] == 'b' && p[2] == 'r' && p[3] == '/' && p[4] == '>') return shortTag(TokenType::SelfClosingTag, 5, 1);
    }
    if (start_ + 2 < end_ && buf_[start_] == '<') {
      int c1 = static_cast<unsigned char>(buf_[start_ + 1]);
      if (isAlpha(c1)) return startTag();
      if (c1 == '/' && isAlpha(static_cast<unsigned char>(buf_[start_ + 2]))) return endTag();
    }
    // Text runs up to a "<" that begins markup.
    size_t i = 0;
    bool special = false;
    for (;;) {
      const char* b = buf_.get() + start_;
      const char* e = buf_.get() + end_;
      const char* p = b + i;
      while (p < e) {
        p = skipPlainText(p, e);
        if (p == e) break;
        uint8_t k = cls(*p);
        if (k & kLt) break;
        if (k & kSpecial) special = true;
        ++p;
      }
      i = p - b;
      if (p + 1 >= e) {
        // The text, or the byte after its "<", runs past the buffer.
        if (more()) continue;
        size_t n = end_ - start_;
        if (n > 0) return textToken(n, true, false, !special);
        return errorToken();
      }
      int c = static_cast<unsigned char>(p[1]);
      if (isAlpha(c) || c == '/' || c == '!' || c == '?') {
        if (i > 0) return textToken(i, true, false, !special);
        break;
      }
      ++i;
    }
    int c = at(1);
    if (isAlpha(c)) return startTag();
    if (c == '/') {
      int c2 = at(2);
      if (isAlpha(c2)) return endTag();
      if (c2 == '>') {  // "</>" is dropped
        start_ += 3;
        continue;
      }
      if (c2 < 0) return textToken(2, true, false);
      return readBogusComment(2);
    }
    if (c == '?') return readBogusComment(1);
    // "<!"
    if (at(2) == '-' && at(3) == '-') return readComment(4);
    static constexpr std::string_view kDoctype = "doctype";
    bool doctype = true;
    for (size_t k = 0; k < kDoctype.size(); ++k) {
      int d = at(2 + k);
      if (d < 0 || lower(static_cast<char>(d)) != kDoctype[k]) {
        doctype = false;
        break;
      }
    }
    if (doctype) return readDoctype(2 + kDoctype.size());
    return readBogusComment(2);
  }
}

bool Tokenizer::nextPlainTextThenEndTd(std::string& out, size_t limit) {
  Impl& z = *impl_;
  if ((z.started_ && z.tt_ == TokenType::Error) || !z.raw_tag_.empty()) return false;
  size_t s = z.start_ + z.len_;
  const char* b = z.buf_.get() + s;
  const char* e = z.buf_.get() + z.end_;
  const char* p = b;
  for (;;) {
    p = skipPlainText(p, e);
    if (p == e) return false;
    if (*p == '<') break;
    if (cls(*p) & kSpecial) return false;
    ++p;
  }
  if (e - p < 5 || p[1] != '/' || p[2] != 't' || p[3] != 'd' || p[4] != '>') return false;
  size_t n = p - b;
  if (out.size() + n > limit) return false;
  out.append(b, n);
  z.text_ready_ = z.name_ready_ = z.attrs_ready_ = false;
  z.started_ = true;
  z.start_ = s + n;
  z.shortTag(TokenType::EndTag, 5, 2);
  return true;
}

Tokenizer::Tokenizer(Reader& r) : impl_(std::make_unique<Impl>(r)) {}
Tokenizer::~Tokenizer() = default;

TokenType Tokenizer::Next() { return impl_->Next(); }

Error Tokenizer::Err() const { return impl_->tt_ == TokenType::Error ? impl_->err_ : Error(); }

std::string_view Tokenizer::Raw() const { return impl_->span(0, impl_->len_); }

std::string_view Tokenizer::Text() {
  Impl& z = *impl_;
  if (z.tt_ != TokenType::Text && z.tt_ != TokenType::Comment && z.tt_ != TokenType::Doctype) return {};
  if (!z.text_ready_) {
    std::string_view raw = z.span(z.data_start_, z.data_end_);
    bool refs = z.tt_ == TokenType::Text && z.text_refs_;
    bool nul = z.tt_ != TokenType::Text || z.text_nul_;
    bool plain = z.tt_ == TokenType::Text && z.text_plain_;
    if (!plain && NeedsDecoding(raw, refs, nul)) {
      z.text_.clear();
      AppendDecoded(z.text_, raw, refs, false, nul);
      z.text_view_ = z.text_;
    } else {
      z.text_view_ = raw;
    }
    z.text_ready_ = true;
  }
  return z.text_view_;
}

bool Tokenizer::AppendText(std::string& out, size_t limit) {
  Impl& z = *impl_;
  if (z.tt_ == TokenType::Text && !z.text_ready_) {
    std::string_view raw = z.span(z.data_start_, z.data_end_);
    // Text marked not plain holds "&" or CR; decoding it is what it needs, and decoding text
    // that needs none copies it unchanged.
    if (z.text_plain_) {
      if (out.size() + raw.size() > limit) return false;
      out.append(raw);
      return true;
    }
    // Decoded straight into `out`; the length is checked afterwards.
    AppendDecoded(out, raw, z.text_refs_, false, z.text_nul_);
    return out.size() <= limit;
  }
  std::string_view t = Text();
  if (out.size() + t.size() > limit) return false;
  out.append(t);
  return true;
}

std::string_view Tokenizer::TagName() {
  Impl& z = *impl_;
  if (z.name_ready_) return z.name_view_;  // set for tag tokens only
  if (z.tt_ != TokenType::StartTag && z.tt_ != TokenType::EndTag && z.tt_ != TokenType::SelfClosingTag) return {};
  if (!z.name_ready_) {
    std::string_view raw = z.span(z.data_start_, z.data_end_);
    if (!z.name_plain_) {
      z.name_.clear();
      appendName(z.name_, raw);
      z.name_view_ = z.name_;
    } else {
      z.name_view_ = raw;
    }
    z.name_ready_ = true;
  }
  return z.name_view_;
}

bool Tokenizer::HasAttrs() const {
  const Impl& z = *impl_;
  return (z.tt_ == TokenType::StartTag || z.tt_ == TokenType::SelfClosingTag) && !z.spans_.empty();
}

const std::vector<Attribute>& Tokenizer::Attrs() {
  Impl& z = *impl_;
  if (!z.attrs_ready_) {
    bool tag = z.tt_ == TokenType::StartTag || z.tt_ == TokenType::SelfClosingTag;
    size_t n = tag ? z.spans_.size() : 0;
    z.attrs_.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const auto& s = z.spans_[k];
      Attribute& a = z.attrs_[k];
      a.Key.clear();
      appendName(a.Key, z.span(s.key_start, s.key_end));
      a.Val.clear();
      AppendDecoded(a.Val, z.span(s.val_start, s.val_end), true, true, true);
    }
    z.attrs_ready_ = true;
  }
  return z.attrs_;
}

}  // namespace korvane::platform::html
