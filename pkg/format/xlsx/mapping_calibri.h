// The advance widths of the Calibri font, in its design units (2048 to the em), by code point.
//
// The two arrays are generated (gen/mapping_calibri.py) and read side by side: the code points in
// ascending order and their widths. `characterMapping` is the lookup built from them once at
// program initialisation; it is read-only afterwards and may be shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane::format::xlsx {

extern const std::array<char32_t, 2149> kCalibriCodePoints;
extern const std::array<uint16_t, 2149> kCalibriWidths;

// A code point the table lacks counts 0.
class CharacterMapping {
 public:
  CharacterMapping();
  uint16_t operator[](char32_t cp) const { return cp < kLimit ? widths_[cp] : 0; }

 private:
  static constexpr char32_t kLimit = 0xFF00;  // the table ends at U+FEFF
  std::array<uint16_t, kLimit> widths_{};
};

extern const CharacterMapping characterMapping;

// The width of the digit "0", the unit of column widths.
inline constexpr double kDigitWidth = 1038;

}  // namespace korvane::format::xlsx
