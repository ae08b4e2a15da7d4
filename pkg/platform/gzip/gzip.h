// A gzip (RFC 1952) stream compressor over a platform Writer, on zlib.
//
// The member header is fixed: no file name, comment or extra field, modification time 0 and
// operating system 255, so every stream begins with 1f 8b 08 00 00 00 00 00 00 ff. Deflate runs at
// level 6. Compressed bytes are collected and handed to the destination in pieces of about
// 32 KiB; Flush makes everything written so far decodable (a deflate sync flush) and pushes it on;
// Close ends the deflate data and writes the trailer (CRC-32 and length of the input).
//
// The destination is not owned and must outlive the Writer; Close does not close it. A Writer
// belongs to one thread. Errors are sticky: after a failure every later call reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

#include "pkg/platform/io.h"

namespace korvane::platform::gzip {

class Writer : public WriteCloser {
 public:
  explicit Writer(platform::Writer& dst);
  ~Writer() override;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Compresses p. Returns the number of input bytes taken and the first error.
  IOResult Write(std::string_view p) override;
  // Sync flush: all input so far reaches the destination as decodable deflate data.
  Error Flush();
  // Finishes the stream and writes the trailer; a second Close returns the same result.
  Error Close() override;

 private:
  Error Deflate(int flush);
  Error Emit(bool all);

  platform::Writer& dst_;
  z_stream zs_{};
  bool init_ = false;
  bool closed_ = false;
  uLong crc_ = 0;
  uint32_t size_ = 0;  // input length modulo 2^32, as the trailer stores it
  std::string out_;    // compressed bytes not yet handed to dst_
  Error err_;
};

}  // namespace korvane::platform::gzip
