#include "pkg/format/csv/writer.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pkg/platform/utf8.h"

namespace korvane::format::csv {

namespace {

bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

struct QuotableBytes {
  bool c[256] = {};
  constexpr QuotableBytes() {
    for (char q : {'"', ',', '\r', '\n'}) c[static_cast<uint8_t>(q)] = true;
  }
};
constexpr QuotableBytes kQuotable;

// True when s holds '"', ',', CR or LF.
[[maybe_unused]] bool hasQuotable(std::string_view s) {
  const char* p = s.data();
  const char* e = p + s.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  for (; e - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (_mm_movemask_epi8(hit)) return true;
  }
#endif
  for (; p < e; ++p) {
    if (kQuotable.c[static_cast<uint8_t>(*p)]) return true;
  }
  return false;
}

// First bytes after which the field may need quotes for reasons other than '"', ',', CR and LF:
// ASCII white space, the lead bytes of the wider white-space characters, and '\\' ("\\.").
struct AttentionFirst {
  bool c[256] = {};
  constexpr AttentionFirst() {
    for (char q : {'\t', '\n', '\v', '\f', '\r', ' ', '\\'}) c[static_cast<uint8_t>(q)] = true;
    for (int b : {0xC2, 0xE1, 0xE2, 0xE3}) c[b] = true;
  }
};
constexpr AttentionFirst kAttentionFirst;

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Nonzero when one of the eight bytes of v is '"', ',', CR or LF.
inline uint64_t quotableBytes(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return zero(v ^ (kOnes * '"')) | zero(v ^ (kOnes * ',')) | zero(v ^ (kOnes * '\r')) | zero(v ^ (kOnes * '\n'));
}

// True when the n bytes at p hold '"', ',', CR or LF. Reads only those bytes: short fields are
// checked from two overlapping loads, longer ones 16 bytes at a time with an overlapping last step.
inline bool hasQuotableFast(const char* p, size_t n) {
  if (n >= 16) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    auto hit = [&](const char* q) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i h = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
      return _mm_movemask_epi8(h) != 0;
    };
    const char* last = p + n - 16;
    for (; p < last; p += 16) {
      if (hit(p)) return true;
    }
    return hit(last);
#else
    return hasQuotable(std::string_view(p, n));
#endif
  }
  uint64_t v;
  if (n >= 8) {
    v = quotableBytes(load64(p)) | quotableBytes(load64(p + n - 8));
  } else if (n >= 4) {
    v = quotableBytes(load32(p) | (uint64_t{load32(p + n - 4)} << 32));
  } else if (n > 0) {
    // The remaining bytes stay zero, which is none of the four.
    uint64_t x = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
                 uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    v = quotableBytes(x);
  } else {
    v = 0;
  }
  return v != 0;
}

}  // namespace

void bufferedWriter::flushFull() {
  if (err_) {
    n_ = 0;
    return;
  }
  auto res = w_.Write(std::string_view(buf_, n_));
  if (res.err) err_ = res.err;
  n_ = 0;
}

void bufferedWriter::Write(std::string_view s) {
  if (s.size() <= kBufferSize - n_) {
    std::memcpy(buf_ + n_, s.data(), s.size());
    n_ += s.size();
    return;
  }
  while (!s.empty()) {
    if (n_ == kBufferSize) flushFull();
    size_t k = std::min(s.size(), kBufferSize - n_);
    std::memcpy(buf_ + n_, s.data(), k);
    n_ += k;
    s.remove_prefix(k);
  }
}

platform::Error bufferedWriter::Flush() {
  if (n_ > 0) flushFull();
  return err_;
}

bool fieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (hasQuotableFast(field.data(), field.size())) return true;
  unsigned char first = field[0];
  if (first < 0x80) return isSpace(first);
  // Only these lead bytes begin a white-space character of two or three bytes.
  if (first != 0xC2 && first != 0xE1 && first != 0xE2 && first != 0xE3) return false;
  auto [r, size] = platform::DecodeRune(field);
  return size > 1 && isSpace(r);
}

void RecordWriter::Field(std::string_view field) {
  if (fields_++ > 0) buf_.WriteByte(',');
  if (field.empty()) return;
  // The common case: a field whose first byte gives no reason for quotes needs them exactly when
  // it holds '"', ',', CR or LF.
  bool quote;
  if (!kAttentionFirst.c[static_cast<uint8_t>(field[0])]) {
    quote = hasQuotableFast(field.data(), field.size());
  } else {
    quote = fieldNeedsQuotes(field);
  }
  if (!quote) {
    buf_.Write(field);
    return;
  }
  buf_.WriteByte('"');
  for (size_t q; (q = field.find('"')) != std::string_view::npos; field.remove_prefix(q + 1)) {
    buf_.Write(field.substr(0, q + 1));
    buf_.WriteByte('"');
  }
  buf_.Write(field);
  buf_.WriteByte('"');
}

void RecordWriter::EndRecord() {
  buf_.WriteByte('\n');
  fields_ = 0;
}

}  // namespace korvane::format::csv
