// Quote: the "%q" form of a text (Go's strconv.Quote).
//
// The text between double quotes; '"' and '\' get a backslash; \a \b \f \n \r \t \v for those
// controls; other controls (below 0x20, and 0x7F) and every byte that is not part of valid UTF-8
// as \xhh; printable characters (Unicode categories L, M, N, P, S and the space) unchanged;
// other code points as \uhhhh or \Uhhhhhhhh. Hex digits are lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::platform {

std::string Quote(std::string_view s);

// True when the code point is printable in the sense above.
bool IsPrint(char32_t cp);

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
