/*
 * Finds or adds a text by hashing it and probing slots_ linearly. A hit needs an equal hash and
 * equal bytes; a miss appends to hashes_, arena_ and offsets_ together, so that one index fits all
 * three.
 */
#include "pkg/format/xlsx/strings.h"

namespace korvane::format::xlsx {
namespace {

uint32_t hashOf(std::string_view s) {
  // FNV-1a, folded to 32 bits; texts here are short cell values.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

void StringTable::grow() {
  size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(n, 0);
  for (uint32_t i = 0; i < hashes_.size(); ++i) {
    size_t at = hashes_[i] & (n - 1);
    while (slots_[at] != 0) at = (at + 1) & (n - 1);
    slots_[at] = i + 1;
  }
}

uint32_t StringTable::Intern(std::string_view s) {
  // Keeps the table at most half full, so probing always meets a free slot; the 513th text doubles
  // 1024 slots.
  if ((size() + 1) * 2 > slots_.size()) grow();
  uint32_t h = hashOf(s);
  size_t mask = slots_.size() - 1;
  size_t at = h & mask;
  while (slots_[at] != 0) {
    uint32_t i = slots_[at] - 1;
    if (hashes_[i] == h && (*this)[i] == s) return i;
    at = (at + 1) & mask;
  }
  uint32_t i = static_cast<uint32_t>(size());
  slots_[at] = i + 1;
  hashes_.push_back(h);
  arena_.append(s);
  offsets_.push_back(arena_.size());
  return i;
}

}  // namespace korvane::format::xlsx
