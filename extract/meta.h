// leafpress's output: the MessagePack integer 1 (the output version), then one map with
// "Pages" (integer), "Creator", "Producer" and "Error" (strings).
#pragma once

#include <cstdint>
#include <string>

namespace korvane::extract {

struct Meta {
  int64_t Pages = 0;
  std::string Creator;
  std::string Producer;
  std::string Error;
};

inline constexpr int kMetaVersion = 1;

std::string EncodeMeta(const Meta& meta);

}  // namespace korvane::extract
