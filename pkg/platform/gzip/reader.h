// A gzip (RFC 1952) decoder over compressed bytes in memory, on zlib.
//
// `NewReader` reads the first member's header at once; `Read` yields the decompressed bytes and
// checks each member's trailer (CRC-32 and length). Members that follow one another are read as
// one stream, as gzip(1) does. Errors:
// - empty data: ErrEOF; data that ends inside a header, the deflate data or a trailer:
//   ErrUnexpectedEOF;
// - "gzip: invalid header" for a header that is not gzip with deflate (also for bytes after a
//   member that do not start another one);
// - "gzip: invalid checksum" for a trailer that does not match the data;
// - "flate: corrupt input before offset N" for damaged deflate data (N counts from the start of
//   the whole input).
// Errors are sticky. `Close` releases zlib's state and reports a failure of the deflate data,
// if there was one (not a header or checksum failure, nor the clean end); it may be called twice.
//
// The compressed bytes are not owned: they must outlive the Reader. A Reader belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <zlib.h>

#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform::gzip {

class Reader : public ReadCloser {
 public:
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  IOResult Read(std::span<char> p) override;
  Error Close() override;

  // The length that the last member's trailer records (the input length modulo 2^32), or 0
  // when the data is too short to hold a trailer. A hint for sizing buffers, not checked.
  static uint32_t SizeHint(std::string_view data);

 private:
  friend Result<std::unique_ptr<Reader>> NewReader(std::string_view data);
  explicit Reader(std::string_view data) : data_(data) {}
  // Parses a member header at pos_; on success pos_ is at the deflate data.
  Error ReadHeader();
  // Checks the trailer of the member just inflated and moves on to the next member, if any.
  Error EndMember();

  std::string_view data_;
  size_t pos_ = 0;
  z_stream zs_{};
  bool init_ = false;
  uLong crc_ = 0;
  uint32_t size_ = 0;  // length of the member's output modulo 2^32, as the trailer stores it
  Error err_;          // sticky; ErrEOF after the last member
  Error flate_err_;     // a failure of the deflate data, what Close reports
};

// Opens a decoder over `data` and reads the first member's header.
Result<std::unique_ptr<Reader>> NewReader(std::string_view data);

}  // namespace korvane::platform::gzip
