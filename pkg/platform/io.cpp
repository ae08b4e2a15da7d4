/*
 * Moves bytes through the Reader and Writer interfaces by calling Read until an error ends the
 * loop. Each loop uses the bytes of a read before it looks at the error, since one call may return
 * both.
 */
#include "pkg/platform/io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvane::platform {

IOResult Copy(Writer& dst, Reader& src, size_t buffer_size) {
  std::vector<char> buf(buffer_size);
  size_t written = 0;
  for (;;) {
    auto [nr, rerr] = src.Read(buf);
    if (nr > 0) {
      auto [nw, werr] = dst.Write(std::string_view(buf.data(), nr));
      written += nw;
      if (werr) return {written, werr};
      if (nw != nr) return {written, NewError("short write")};
    }
    if (rerr) {
      if (rerr == ErrEOF) return {written, {}};
      return {written, rerr};
    }
  }
}

IOResult ReadFull(Reader& r, std::span<char> p) {
  size_t got = 0;
  while (got < p.size()) {
    auto [n, err] = r.Read(p.subspan(got));
    // Counted before the error is looked at: if the last missing bytes arrive together with an
    // error, p is full and the error is dropped. An empty p succeeds without a read.
    got += n;
    if (err) {
      if (got == p.size()) return {got, {}};
      if (err == ErrEOF) return {got, got == 0 ? ErrEOF : ErrUnexpectedEOF};
      return {got, err};
    }
  }
  return {got, {}};
}

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  char buf[16 * 1024];
  for (;;) {
    auto [n, err] = r.Read(buf);
    out.append(buf, n);
    if (err) {
      if (err == ErrEOF) return out;
      return err;
    }
  }
}

IOResult StringReader::Read(std::span<char> p) {
  if (pos_ >= s_.size()) return {0, ErrEOF};
  size_t n = std::min(p.size(), s_.size() - pos_);
  std::memcpy(p.data(), s_.data() + pos_, n);
  pos_ += n;
  return {n, {}};
}

}  // namespace korvane::platform
