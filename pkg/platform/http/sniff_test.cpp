/*
 * Checks DetectContentType from outside, through its return value alone. One table-driven test
 * pairs sample bytes with the expected type, including near misses that must fall through to text
 * or binary, and a second test pins the 512-byte limit from both sides.
 */
#include "pkg/platform/http/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::platform::http {
namespace {

using namespace std::string_literals;

TEST(DetectContentType, Table) {
  struct Case {
    const char* name;
    // A std::string, so samples can hold zero bytes; those need the s suffix, since a plain
    // literal would end at the first zero. The MP4 rows split the literal before "ftyp" because
    // 'f' is a hex digit and would extend the \x18 escape.
    std::string data;
    const char* want;
  };
  // Near misses differ from a hit by one detail: 0x13 is 19, not a multiple of 4, so the MP4 test
  // fails and the zero bytes make the result binary. "LP" after 33 bytes gives 35 in total, one
  // short of the 36-byte font pattern.
  const Case cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"binary", "\x01\x02\x03"s, "application/octet-stream"},
      {"html doctype", "<!DOCTYPE html>\n<html>", "text/html; charset=utf-8"},
      {"html lower, leading space", "  \r\n<html><body>", "text/html; charset=utf-8"},
      {"html tag needs terminator", "<htmlx>", "text/plain; charset=utf-8"},
      {"html comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"html short", "<p", "text/plain; charset=utf-8"},
      {"xml", "\n<?xml version=\"1.0\"?><r/>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n\x80\x81"s, "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xfe\xff\x00\x41"s, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xff\xfe\x41\x00"s, "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xef\xbb\xbfhi", "text/plain; charset=utf-8"},
      {"gif", "GIF89a....", "image/gif"},
      {"png", "\x89PNG\x0d\x0a\x1a\x0a...."s, "image/png"},
      {"jpeg", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"bmp", "BM....", "image/bmp"},
      {"icon", "\x00\x00\x01\x00\x01"s, "image/x-icon"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"mp3", "ID3\x03", "audio/mpeg"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"mp4", "\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00" "isommp42"s, "video/mp4"},
      {"mp4 bad box size", "\x00\x00\x00\x13" "ftypmp42\x00\x00\x00\x00" "isommp42"s,
       "application/octet-stream"},
      {"webm", "\x1a\x45\xdf\xa3\x01"s, "video/webm"},
      {"ttf", "\x00\x01\x00\x00\x00"s, "font/ttf"},
      {"woff2", "wOF2....", "font/woff2"},
      {"embedded opentype", std::string(34, 'x') + "LP\x02\x00"s, "application/vnd.ms-fontobject"},
      {"too short for embedded opentype", std::string(33, 'x') + "LP", "text/plain; charset=utf-8"},
      {"zip (xlsx)", "PK\x03\x04\x14\x00\x06\x00"s, "application/zip"},
      {"gzip", "\x1f\x8b\x08\x00"s, "application/x-gzip"},
      {"rar", "Rar!\x1a\x07\x00"s, "application/x-rar-compressed"},
      {"wasm", "\x00\x61\x73\x6d\x01"s, "application/wasm"},
      {"plain text", "a,b,c\n1,2,3\n", "text/plain; charset=utf-8"},
      {"text with escape byte", "colour \x1b[0m", "text/plain; charset=utf-8"},
  };
  // EXPECT carries on after a mismatch, so one run reports every failing row by its name.
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.data), c.want) << c.name;
}

// Only the first 512 bytes count: a binary byte after them does not make text binary.
TEST(DetectContentType, LooksAtFirst512Bytes) {
  std::string text(512, 'a');
  EXPECT_EQ(DetectContentType(text + "\x01"), "text/plain; charset=utf-8");
  // Here the binary byte is at index 511, the last one inside the limit; above it is at index 512,
  // the first one outside.
  EXPECT_EQ(DetectContentType(std::string(511, 'a') + "\x01"), "application/octet-stream");
}

}  // namespace
}  // namespace korvane::platform::http
