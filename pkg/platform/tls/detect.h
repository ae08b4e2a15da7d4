// Telling a TLS client from one that speaks plain HTTP to a TLS port, before the handshake.
//
// A TLS client starts with a handshake record (first byte 0x16). A plain HTTP client starts with
// a request line: "GET ", "HEAD ", "POST ", "PUT " or "OPTIO(NS)". At most five bytes are read,
// and fewer as soon as they decide; the bytes read go to the TLS session as its first input.
#pragma once

#include <string>

#include "pkg/platform/error.h"

namespace korvane::platform::tls {

struct ClientStart {
  std::string bytes;        // what was read from the socket
  bool plain_http = false;  // the bytes begin a plain HTTP request
  platform::Error err;      // the socket ended (ErrEOF) or failed before the bytes decided
};

// REQUIRES: fd is a connected, blocking stream socket.
ClientStart ReadClientStart(int fd);

// The reply a plain HTTP client gets from a TLS port, byte for byte.
inline constexpr std::string_view kPlainHTTPReply =
    "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS server.\n";

}  // namespace korvane::platform::tls
