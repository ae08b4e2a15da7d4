// UTF-8 decoding and encoding (Go's unicode/utf8): one code point at a time, with invalid input
// read as the replacement character one byte at a time, as Go does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::platform {

// Decodes one UTF-8 sequence at the start of s. Returns the code point and its length in
// bytes; an invalid or truncated sequence (overlong forms, surrogates, > U+10FFFF) yields
// {kRuneError, 1}; an empty s yields {kRuneError, 0}.
inline constexpr char32_t kRuneError = 0xFFFD;
struct DecodedRune {
  char32_t cp;
  size_t size;
};
DecodedRune DecodeRune(std::string_view s);
// Decodes the last UTF-8 sequence of s, with the same conventions.
DecodedRune DecodeLastRune(std::string_view s);
// Appends the UTF-8 encoding of cp.
void AppendRune(std::string& out, char32_t cp);

}  // namespace korvane::platform
