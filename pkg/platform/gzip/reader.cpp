/*
 * Decodes gzip members from memory, with pos_ as the one cursor for header parsing, inflating and
 * trailer checks. NewReader parses the first header and then sets up zlib. Read inflates straight
 * into the caller's buffer and updates the CRC and length; at the end of a member EndMember
 * compares them with the trailer, then reports ErrEOF or parses the next header and resets zlib.
 * Failures stay in err_ for later Reads, and those of the deflate data also in flate_err_ for
 * Close.
 */
#include "pkg/platform/gzip/reader.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvane::platform::gzip {
namespace {

// zlib counts in uInt; larger spans are fed in pieces.
constexpr size_t kMaxPiece = size_t{1} << 30;

constexpr uint8_t kFlagHeaderCRC = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xe0;

const Error ErrHeader = NewError("gzip: invalid header");
const Error ErrChecksum = NewError("gzip: invalid checksum");

// Needs four bytes from `at` onwards. The last byte is the highest: 40 e2 01 00 gives 0x0001e240,
// or 123456.
uint32_t LE32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace

Result<std::unique_ptr<Reader>> NewReader(std::string_view data) {
  std::unique_ptr<Reader> r(new Reader(data));
  if (data.empty()) return ErrEOF;
  if (Error err = r->ReadHeader()) return err;
  // Negative window bits: raw deflate data; the gzip framing is read here.
  int rc = inflateInit2(&r->zs_, -MAX_WBITS);
  if (rc != Z_OK) return Errorf("gzip: zlib error {}: {}", rc, zError(rc));
  r->init_ = true;
  return r;
}

Reader::~Reader() {
  if (init_) inflateEnd(&zs_);
}

uint32_t Reader::SizeHint(std::string_view data) {
  // 18 is the ten fixed header bytes plus the eight of the trailer, whose last four hold the
  // length.
  return data.size() < 18 ? 0 : LE32(data, data.size() - 4);
}

Error Reader::ReadHeader() {
  std::string_view rest = data_.substr(pos_);
  if (rest.size() < 10) return ErrUnexpectedEOF;
  if (static_cast<uint8_t>(rest[0]) != 0x1f || static_cast<uint8_t>(rest[1]) != 0x8b || rest[2] != 8) {
    return ErrHeader;
  }
  const uint8_t flags = static_cast<uint8_t>(rest[3]);
  if (flags & kFlagReserved) return ErrHeader;
  size_t at = 10;
  if (flags & kFlagExtra) {
    if (rest.size() < at + 2) return ErrUnexpectedEOF;
    size_t xlen = static_cast<uint8_t>(rest[at]) | (static_cast<uint8_t>(rest[at + 1]) << 8);
    // Skips the length field and its data: with 06 00 at offset 10, xlen is 6 and `at` becomes 18.
    at += 2 + xlen;
    if (rest.size() < at) return ErrUnexpectedEOF;
  }
  for (uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) return ErrUnexpectedEOF;
    at = end + 1;
  }
  if (flags & kFlagHeaderCRC) {
    if (rest.size() < at + 2) return ErrUnexpectedEOF;
    uint32_t want = static_cast<uint8_t>(rest[at]) | (static_cast<uint8_t>(rest[at + 1]) << 8);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(at));
    if ((crc & 0xffff) != want) return ErrHeader;
    at += 2;
  }
  pos_ += at;
  // A trailer describes one member only, so both values start afresh here.
  crc_ = crc32(0L, Z_NULL, 0);
  size_ = 0;
  return {};
}

Error Reader::EndMember() {
  if (data_.size() - pos_ < 8) return ErrUnexpectedEOF;
  if (LE32(data_, pos_) != static_cast<uint32_t>(crc_) || LE32(data_, pos_ + 4) != size_) return ErrChecksum;
  pos_ += 8;
  if (pos_ == data_.size()) return ErrEOF;
  if (Error err = ReadHeader()) return err;
  inflateReset(&zs_);
  return {};
}

IOResult Reader::Read(std::span<char> p) {
  if (err_) return {0, err_};
  if (!init_) return {0, NewError("gzip: read after close")};
  if (p.empty()) return {0, {}};
  auto* out = reinterpret_cast<Bytef*>(p.data());
  const size_t room = std::min(p.size(), kMaxPiece);
  size_t n = 0;
  // inflate can return without output, for example on an empty member. The loop goes on then, so a
  // caller with a non-empty buffer gets bytes or an error.
  while (n == 0) {
    const size_t avail = std::min(data_.size() - pos_, kMaxPiece);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data_.data() + pos_));
    zs_.avail_in = static_cast<uInt>(avail);
    zs_.next_out = out;
    zs_.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs_, Z_NO_FLUSH);
    pos_ += avail - zs_.avail_in;
    n = room - zs_.avail_out;
    crc_ = crc32(crc_, out, static_cast<uInt>(n));
    size_ += static_cast<uint32_t>(n);
    if (rc == Z_STREAM_END) {
      err_ = EndMember();
      // The last bytes can arrive together with ErrEOF or a checksum error, so callers must use n
      // before acting on the error.
      if (err_) return {n, err_};
      continue;
    }
    // No progress with all input used means that the deflate data was cut off.
    if (rc == Z_BUF_ERROR && zs_.avail_in == 0 && pos_ == data_.size()) {
      err_ = flate_err_ = ErrUnexpectedEOF;
    } else if (rc == Z_DATA_ERROR) {
      err_ = flate_err_ = Errorf("flate: corrupt input before offset {}", pos_);
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      err_ = flate_err_ = Errorf("gzip: zlib error {}: {}", rc, zs_.msg ? zs_.msg : zError(rc));
    }
    if (err_) return {n, err_};
  }
  return {n, {}};
}

Error Reader::Close() {
  if (init_) {
    inflateEnd(&zs_);
    // Keeps the destructor and a second Close from releasing zlib's state twice.
    init_ = false;
  }
  return flate_err_;
}

}  // namespace korvane::platform::gzip
