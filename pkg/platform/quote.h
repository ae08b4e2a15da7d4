// Quote: the "%q" form of a text (Go's strconv.Quote).
//
// The text between double quotes; '"' and '\' get a backslash; \a \b \f \n \r \t \v for those
// controls; other controls (below 0x20, and 0x7F) and every byte that is not part of valid UTF-8
// as \xhh; printable characters (Unicode categories L, M, N, P, S and the space) unchanged;
// other code points as \uhhhh or \Uhhhhhhhh. Hex digits are lower case.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

std::string Quote(std::string_view s);

// True when the code point is printable in the sense above.
bool IsPrint(char32_t cp);

}  // namespace korvane::platform
