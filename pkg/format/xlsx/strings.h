// StringTable: distinct texts, each stored once, numbered in order of first insertion.
//
// The texts live back to back in one arena; an open-addressing hash table of indices finds them
// again, so a text costs its bytes, an 8-byte offset and about 8 bytes of table. Belongs to one
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::format::xlsx {

class StringTable {
 public:
  // The index of `s`, inserting it at the end when it is new.
  uint32_t Intern(std::string_view s);
  size_t size() const { return offsets_.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(arena_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }

 private:
  void grow();

  std::string arena_;
  std::vector<uint64_t> offsets_{0};  // text i is arena_[offsets_[i], offsets_[i+1])
  std::vector<uint32_t> slots_;        // index + 1, 0 when free
  std::vector<uint32_t> hashes_;       // hash of text i, kept to rehash without rereading
};

}  // namespace korvane::format::xlsx
