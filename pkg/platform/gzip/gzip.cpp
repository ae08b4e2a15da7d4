/*
 * Turns input bytes into one gzip member and sends it to the destination in batches. The
 * constructor places the header in out_, so it travels with the first batch. Write, Flush and
 * Close run zlib through Deflate, which moves output by way of a stack buffer into out_, and Emit
 * passes out_ on. Write keeps the running CRC and length that Close appends after the deflate
 * data.
 */
#include "pkg/platform/gzip/gzip.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvane::platform::gzip {
namespace {

constexpr size_t kChunk = 32 * 1024;
constexpr int kLevel = 6;
constexpr char kHeader[10] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};

// The one place where zlib status codes become errors.
Error ZlibError(int code, const z_stream& zs) {
  return Errorf("gzip: zlib error {}: {}", code, zs.msg ? zs.msg : zError(code));
}

void PutLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

Writer::Writer(platform::Writer& dst) : dst_(dst) {
  // Negative window bits: raw deflate data, the gzip framing is written here.
  int rc = deflateInit2(&zs_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    err_ = ZlibError(rc, zs_);
    return;
  }
  init_ = true;
  crc_ = crc32(0L, Z_NULL, 0);
  out_.reserve(kChunk + 64);
  out_.append(kHeader, sizeof kHeader);
}

Writer::~Writer() {
  if (init_) deflateEnd(&zs_);
}

// Unless `all` is set, waits until out_ holds kChunk bytes. out_ is emptied even when the
// destination fails; err_ then stops later calls from sending a stream with a gap.
Error Writer::Emit(bool all) {
  if (out_.empty() || (!all && out_.size() < kChunk)) return {};
  auto [n, err] = dst_.Write(out_);
  if (!err && n < out_.size()) err = NewError("short write");
  out_.clear();
  if (err) err_ = err;
  return err;
}

Error Writer::Deflate(int flush) {
  char buf[kChunk];
  // A full buf may mean that zlib holds more output, so the loop goes round again. If nothing was
  // left, the extra call can yield Z_BUF_ERROR with no bytes, which is harmless and not reported.
  do {
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    zs_.avail_out = sizeof buf;
    int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) return err_ = ZlibError(rc, zs_);
    out_.append(buf, sizeof buf - zs_.avail_out);
    if (Error err = Emit(false)) return err;
  } while (zs_.avail_out == 0 || zs_.avail_in > 0);
  return {};
}

IOResult Writer::Write(std::string_view p) {
  if (err_) return {0, err_};
  if (closed_) return {0, NewError("gzip: write after close")};
  if (p.empty()) return {0, {}};
  // zlib counts in uInt; feed very large inputs in pieces.
  size_t done = 0;
  while (done < p.size()) {
    size_t piece = std::min<size_t>(p.size() - done, 1u << 30);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data() + done));
    zs_.avail_in = static_cast<uInt>(piece);
    Error err = Deflate(Z_NO_FLUSH);
    size_t taken = piece - zs_.avail_in;
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(p.data() + done), static_cast<uInt>(taken));
    size_ += static_cast<uint32_t>(taken);
    done += taken;
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    if (err) return {done, err};
  }
  return {done, {}};
}

Error Writer::Flush() {
  if (err_) return err_;
  if (closed_) return {};
  if (Error err = Deflate(Z_SYNC_FLUSH)) return err;
  return Emit(true);
}

Error Writer::Close() {
  if (closed_ || err_) return err_;
  // Set before finishing, so a repeated Close returns err_ and adds no second trailer.
  closed_ = true;
  if (Error err = Deflate(Z_FINISH)) return err;
  PutLE32(out_, static_cast<uint32_t>(crc_));
  PutLE32(out_, size_);
  return Emit(true);
}

}  // namespace korvane::platform::gzip
