/*
 * Finds a media type by binary search in a fixed table of lower-case extensions, trying the
 * extension as given before a lower-cased copy. Ext cuts the extension from a path in the form the
 * table expects, with its dot.
 */
#include "pkg/platform/http/mime.h"

#include <algorithm>
#include <utility>

namespace korvane::platform::http {
namespace {

// Sorted by extension for binary search.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

std::string_view Lookup(std::string_view ext) {
  auto it = std::lower_bound(std::begin(kTypes), std::end(kTypes), ext,
                             [](const auto& e, std::string_view k) { return e.first < k; });
  // lower_bound only gives the first key not below ext: ".ico" lands on ".jpeg", so equality must
  // be checked.
  if (it != std::end(kTypes) && it->first == ext) return it->second;
  return {};
}

}  // namespace

std::string TypeByExtension(std::string_view ext) {
  if (auto t = Lookup(ext); !t.empty()) return std::string(t);
  std::string lower(ext);
  // Folds ASCII letters alone, independent of the locale.
  for (char& c : lower)
    if ('A' <= c && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string(Lookup(lower));
}

// Scans backwards and stops at a slash, so "dir.d/file" has none. The result is a view into path
// and lives no longer than its storage.
std::string_view Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace korvane::platform::http
