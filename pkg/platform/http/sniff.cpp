/*
 * Maps the leading bytes of a body to a media type by trying signature tests in a fixed order,
 * where the first hit decides. DetectContentType cuts the input, then tries the HTML tag names,
 * the first mask table, the computed MP4 test, the second mask table and last a scan for binary
 * bytes. The matchers only read string views and constant tables, so calls share no mutable state.
 * Reordering the steps can change the answer for data that fits more than one signature.
 */
#include "pkg/platform/http/sniff.h"

#include <array>
#include <cstdint>

namespace korvane::platform::http {
namespace {

bool IsWS(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// Bytes that never occur in text.
bool IsBinary(unsigned char b) {
  // Tab, line feed, form feed and carriage return fall into the gaps, and so does 0x1b, so text
  // with terminal escapes stays text. Bytes of 0x80 and above pass too, which lets UTF-8 through.
  return b <= 0x08 || b == 0x0b || (0x0e <= b && b <= 0x1a) || (0x1c <= b && b <= 0x1f);
}

size_t FirstNonWS(std::string_view d) {
  size_t i = 0;
  while (i < d.size() && IsWS(static_cast<unsigned char>(d[i]))) i++;
  // Equals d.size() for empty or all-blank input, which is still a valid argument for
  // remove_prefix and substr.
  return i;
}

// A tag name that opens an HTML document: compared case-insensitively after leading
// white space and followed by a space or '>'.
bool MatchHTML(std::string_view d, std::string_view pat) {
  d.remove_prefix(FirstNonWS(d));
  // The extra byte is the terminator read below: "<p" has two bytes and fails against "<P", which
  // needs three.
  if (d.size() < pat.size() + 1) return false;
  for (size_t i = 0; i < pat.size(); i++) {
    unsigned char b = static_cast<unsigned char>(d[i]);
    unsigned char p = static_cast<unsigned char>(pat[i]);
    // Only letters of the pattern fold; '<', '!', '1' and the space must match exactly. Clearing
    // bit 0x20 turns 'h' (0x68) into 'H' (0x48).
    if ('A' <= p && p <= 'Z') b &= 0xdf;  // fold the data byte to upper case
    if (b != p) return false;
  }
  unsigned char end = static_cast<unsigned char>(d[pat.size()]);
  return end == ' ' || end == '>';
}

// `pat` equal to `d` in the bits of `mask` (same length as `pat`).
bool MatchMasked(std::string_view d, std::string_view mask, std::string_view pat, bool skipWS) {
  if (skipWS) d.remove_prefix(FirstNonWS(d));
  if (d.size() < pat.size()) return false;
  for (size_t i = 0; i < pat.size(); i++) {
    // The mask is applied to the data only, so a pattern byte must be 0 wherever its mask byte is
    // 0, or the entry can never match. This is how the RIFF entries ignore the four size bytes.
    if ((static_cast<unsigned char>(d[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pat[i]))
      return false;
  }
  return true;
}

bool MatchMP4(std::string_view d) {
  if (d.size() < 12) return false;
  uint32_t box = (uint32_t(uint8_t(d[0])) << 24) | (uint32_t(uint8_t(d[1])) << 16) |
                 (uint32_t(uint8_t(d[2])) << 8) | uint32_t(uint8_t(d[3]));
  // The first four bytes are a big-endian box length: 00 00 00 18 gives 24. Requiring the whole
  // box to be present keeps the reads in the loop below inside d.
  if (d.size() < box || box % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  // Walks the four-byte brands: the major one at 8, then the compatible ones from 16 on. Three
  // characters are compared, so "mp41" and "mp42" both match.
  for (size_t st = 8; st + 3 <= box; st += 4) {
    if (st == 12) continue;  // the minor version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

using namespace std::string_view_literals;

constexpr std::array kHTML = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv,
    "<FONT"sv,          "<TABLE"sv, "<A"sv,   "<STYLE"sv,  "<TITLE"sv,  "<B"sv,  "<BODY"sv,
    "<BR"sv,            "<P"sv,     "<!--"sv,
};

struct Masked {
  // Both must have the same length. The sv literals keep embedded zero bytes in that length, and
  // an 'A' after \x00 is written \x41 because the hex escape would otherwise swallow it.
  std::string_view mask, pat;
  bool skipWS;
  const char* type;
};

// Checked in order after the HTML signatures.
const Masked kMasked[] = {
    {"\xff\xff\xff\xff\xff"sv, "<?xml"sv, true, "text/xml; charset=utf-8"},
    {"\xff\xff\xff\xff\xff"sv, "%PDF-"sv, false, "application/pdf"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"sv, "%!PS-Adobe-"sv, false, "application/postscript"},
    // Byte-order marks.
    {"\xff\xff\x00\x00"sv, "\xfe\xff\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    {"\xff\xff\x00\x00"sv, "\xff\xfe\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    {"\xff\xff\xff\x00"sv, "\xef\xbb\xbf\x00"sv, false, "text/plain; charset=utf-8"},
    // Images.
    {"\xff\xff\xff\xff"sv, "\x00\x00\x01\x00"sv, false, "image/x-icon"},
    {"\xff\xff\xff\xff"sv, "\x00\x00\x02\x00"sv, false, "image/x-icon"},
    {"\xff\xff"sv, "BM"sv, false, "image/bmp"},
    {"\xff\xff\xff\xff\xff\xff"sv, "GIF87a"sv, false, "image/gif"},
    {"\xff\xff\xff\xff\xff\xff"sv, "GIF89a"sv, false, "image/gif"},
    {"\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, false,
     "image/webp"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff"sv, "\x89PNG\x0d\x0a\x1a\x0a"sv, false, "image/png"},
    {"\xff\xff\xff"sv, "\xff\xd8\xff"sv, false, "image/jpeg"},
    // Audio and video.
    {"\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "FORM\x00\x00\x00\x00\x41IFF"sv, false,
     "audio/aiff"},
    {"\xff\xff\xff"sv, "ID3"sv, false, "audio/mpeg"},
    {"\xff\xff\xff\xff\xff"sv, "OggS\x00"sv, false, "application/ogg"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff"sv, "MThd\x00\x00\x00\x06"sv, false, "audio/midi"},
    {"\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "RIFF\x00\x00\x00\x00\x41VI "sv, false,
     "video/avi"},
    {"\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "RIFF\x00\x00\x00\x00WAVE"sv, false,
     "audio/wave"},
};

// Tried only after kMasked and MatchMP4 have failed. The Embedded OpenType entry leaves the first
// 34 bytes free, so its place in the order matters: whatever is tested before it wins.
const Masked kMaskedLate[] = {
    {"\xff\xff\xff\xff"sv, "\x1a\x45\xdf\xa3"sv, false, "video/webm"},
    // Fonts. Embedded OpenType carries "LP" at offset 34.
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     false, "application/vnd.ms-fontobject"},
    {"\xff\xff\xff\xff"sv, "\x00\x01\x00\x00"sv, false, "font/ttf"},
    {"\xff\xff\xff\xff"sv, "OTTO"sv, false, "font/otf"},
    {"\xff\xff\xff\xff"sv, "ttcf"sv, false, "font/collection"},
    {"\xff\xff\xff\xff"sv, "wOFF"sv, false, "font/woff"},
    {"\xff\xff\xff\xff"sv, "wOF2"sv, false, "font/woff2"},
    // Archives.
    {"\xff\xff\xff"sv, "\x1f\x8b\x08"sv, false, "application/x-gzip"},
    {"\xff\xff\xff\xff"sv, "PK\x03\x04"sv, false, "application/zip"},
    {"\xff\xff\xff\xff\xff\xff\xff"sv, "Rar!\x1a\x07\x00"sv, false, "application/x-rar-compressed"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff"sv, "Rar!\x1a\x07\x01\x00"sv, false, "application/x-rar-compressed"},
    {"\xff\xff\xff\xff"sv, "\x00\x61\x73\x6d"sv, false, "application/wasm"},
};

}  // namespace

std::string DetectContentType(std::string_view data) {
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  for (auto pat : kHTML)
    if (MatchHTML(data, pat)) return "text/html; charset=utf-8";
  for (const auto& m : kMasked)
    if (MatchMasked(data, m.mask, m.pat, m.skipWS)) return m.type;
  // Needs code of its own because the brand can stand at several offsets, which one mask and
  // pattern cannot express.
  if (MatchMP4(data)) return "video/mp4";
  for (const auto& m : kMaskedLate)
    if (MatchMasked(data, m.mask, m.pat, m.skipWS)) return m.type;
  std::string_view text = data.substr(FirstNonWS(data));
  // An empty or all-blank body leaves nothing to scan and so counts as text.
  for (unsigned char b : text)
    if (IsBinary(b)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace korvane::platform::http
