// Slash-separated paths (Go's path package): the forms that request paths, asset names and
// file names take, whatever the operating system.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The shortest equivalent path ("." for an empty one): repeated slashes, "." elements and
// ".." elements with a parent resolved; ".." above the root of a rooted path dropped; no
// trailing slash except for "/".
std::string CleanPath(std::string_view p);

// The last element of `p`: what follows the last "/" once trailing slashes are dropped; "."
// for an empty path, "/" for a path of slashes only. Points into `p` or at a literal.
std::string_view PathBase(std::string_view p);

}  // namespace korvane::platform
