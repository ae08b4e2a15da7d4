/*
 * Tidies slash-separated paths as plain text, without looking at the file system. CleanPath builds
 * its result element by element and takes parents back off the end; PathBase returns a view and
 * allocates nothing.
 */
#include "pkg/platform/path.h"

namespace korvane::platform {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  // Start of the part of `out` that ".." may remove (after a leading run of ".." elements).
  size_t dotdot = 0;
  if (rooted) {
    out = "/";
    dotdot = 1;
  }
  size_t i = rooted ? 1 : 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // There is an element to take back. In "/css/../api", out is "/css" and dotdot 1; the last
      // slash is at 0, so cut rises to 1 and the root stays.
      if (out.size() > dotdot) {
        size_t cut = out.rfind('/');
        if (cut == std::string::npos || cut < dotdot) cut = dotdot;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
}

std::string_view PathBase(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace korvane::platform
