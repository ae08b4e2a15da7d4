// Named character references of HTML and the decoding of text and attribute values.
//
// Internal to the html module. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform::html {

// The UTF-8 value of the named reference `name` ("amp;", or a legacy name without ";" such as
// "amp"), or an empty view when there is no such name.
std::string_view LookupEntity(std::string_view name);

// Appends s to out with character references decoded as the HTML tokenizer does, a CR LF pair or
// a lone CR turned into LF, and, when `replace_nul`, each NUL byte turned into U+FFFD. In an
// attribute value (`in_attr`) a named reference without ";" that is followed by "=" or an ASCII
// letter or digit stays as written.
void AppendDecoded(std::string& out, std::string_view s, bool refs, bool in_attr, bool replace_nul);

// True when AppendDecoded would change s.
bool NeedsDecoding(std::string_view s, bool refs, bool replace_nul);

}  // namespace korvane::platform::html
