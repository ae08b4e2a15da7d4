// PEM blocks (RFC 7468): the textual form of DER data between a "-----BEGIN TYPE-----" line and a
// matching "-----END TYPE-----" line, with the base64 body in between.
//
// Decoding is lenient where real files differ: text before, between and after blocks is ignored;
// lines may end in CRLF and carry trailing blanks; RFC 1421 header lines ("Proc-Type: ...")
// before the body are kept; the body may be wrapped at any width. A block that is not well formed
// (no matching end line, a label that differs, bad base64) is skipped and the search goes on after
// its begin line. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::platform::pem {

struct Block {
  std::string Type;  // the label of the begin line: "CERTIFICATE", "PRIVATE KEY"
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Bytes;  // the decoded body (DER)
};

struct Decoded {
  std::optional<Block> block;  // empty when no well-formed block is left
  std::string_view rest;       // the data after the block's end line; all of it when none
};

// Finds the next well-formed block in `data`.
Decoded Decode(std::string_view data);

// The block as PEM text: begin line, headers and a blank line when there are any, the body in
// base64 lines of 64 characters, end line; every line ends in "\n".
std::string Encode(const Block& b);

}  // namespace korvane::platform::pem
