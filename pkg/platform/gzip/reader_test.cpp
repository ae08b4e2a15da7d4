/*
 * Runs the decoder on streams from Writer and from zlib's own gzip mode, which supplies the
 * optional header fields that Writer leaves out. Round trips, cuts and damaged bytes go through
 * Decode, which loops over Read, then calls Close, and folds both into one result where the clean
 * end counts as no error. The failure tests compare the exact error, since truncation, a bad
 * header, a bad checksum and corrupt deflate data must stay distinguishable.
 */
#include "pkg/platform/gzip/reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "pkg/platform/gzip/gzip.h"

namespace korvane::platform::gzip {
namespace {

std::string Gzip(const std::string& in) {
  StringWriter dst;
  Writer w(dst);
  EXPECT_FALSE(w.Write(in).err);
  EXPECT_FALSE(w.Close());
  return dst.str();
}

// A member whose header carries every optional field (extra, name, comment, header CRC).
std::string GzipWithFullHeader(const std::string& in) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write the gzip header and trailer itself.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  char extra[] = "AB\x02\x00xy", name[] = "table.csv", comment[] = "a comment";
  gz_header h{};
  h.extra = reinterpret_cast<Bytef*>(extra);
  // Counts two letters, a two-byte length and two data bytes; the literal's closing zero is left
  // out.
  h.extra_len = 6;
  h.name = reinterpret_cast<Bytef*>(name);
  h.comment = reinterpret_cast<Bytef*>(comment);
  h.hcrc = 1;
  EXPECT_EQ(deflateSetHeader(&zs, &h), Z_OK);
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string Text(size_t n) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += "cell " + std::to_string(rng() % 1000) + (rng() % 3 ? "," : "\n");
  s.resize(n);
  return s;
}

// Decodes `gz` reading `piece` bytes at a time. Returns the output and the first error other
// than the clean end.
std::pair<std::string, Error> Decode(const std::string& gz, size_t piece) {
  auto r = NewReader(gz);
  if (!r) return {"", r.error()};
  std::string out, buf(piece, '\0');
  for (;;) {
    auto [n, err] = (*r)->Read(buf);
    // Comes before the error checks because Read may return the last bytes along with ErrEOF.
    out.append(buf.data(), n);
    if (err == ErrEOF) break;
    if (err) return {out, err};
  }
  return {out, (*r)->Close()};
}

TEST(GzipReader, RoundTrips) {
  const std::string big = Text(300000);
  struct Case {
    const char* what;
    std::string plain, gz;
  };
  const Case cases[] = {
      {"empty input", "", Gzip("")},
      {"one byte", "x", Gzip("x")},
      {"text", big, Gzip(big)},
      {"optional header fields", big, GzipWithFullHeader(big)},
      {"two members", "first|" + big, Gzip("first|") + GzipWithFullHeader(big)},
  };
  for (const auto& c : cases) {
    // The sizes range from many Reads per member to 1048576, which has room for all 300000 bytes
    // at once.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      if (piece == 1 && c.plain.size() > 5000) continue;  // a byte at a time only for the short ones
      auto [out, err] = Decode(c.gz, piece);
      EXPECT_FALSE(err) << c.what << ": " << err.message();
      EXPECT_EQ(out, c.plain) << c.what << " in pieces of " << piece;
    }
  }
}

TEST(GzipReader, EveryCutIsUnexpectedEOF) {
  const std::string gz = GzipWithFullHeader(Text(20000));
  // Starts at 1 because no data at all is ErrEOF. The cuts fall in the header fields, the deflate
  // data and the trailer.
  for (size_t n = 1; n < gz.size(); n++) {
    auto [out, err] = Decode(gz.substr(0, n), 4096);
    ASSERT_TRUE(err.Is(ErrUnexpectedEOF)) << "cut at " << n << " of " << gz.size() << ": " << err.message();
  }
  EXPECT_TRUE(Decode("", 10).second.Is(ErrEOF));
}

TEST(GzipReader, DamagedData) {
  const std::string gz = Gzip(Text(5000));
  const std::string full = GzipWithFullHeader("x");
  auto damaged = [](std::string s, size_t at, char to) {
    s[at] = to;
    return s;
  };
  struct Case {
    const char* what;
    std::string gz;
    const char* want;
  };
  // After a member, 13 bytes of garbage fail on their first two, while a lone 1f is too short for
  // a header and counts as truncation. Setting the last trailer byte to 1 turns the length 5000
  // into 16782216. The byte 07 at offset 10 sets both block type bits, a reserved type; zlib has
  // consumed that one byte by then, hence offset 11.
  const Case cases[] = {
      {"not gzip", "PK\x03\x04 and more bytes", "gzip: invalid header"},
      {"other method", damaged(gz, 2, 7), "gzip: invalid header"},
      {"reserved flag", damaged(gz, 3, '\x20'), "gzip: invalid header"},
      {"header CRC", damaged(full, full.find("a comment"), 'A'), "gzip: invalid header"},
      {"CRC-32 of the trailer", damaged(gz, gz.size() - 8, static_cast<char>(gz[gz.size() - 8] ^ 1)), "gzip: invalid checksum"},
      {"length of the trailer", damaged(gz, gz.size() - 1, 1), "gzip: invalid checksum"},
      {"garbage after the member", gz + "0123456789abc", "gzip: invalid header"},
      {"a stray byte after the member", gz + "\x1f", "unexpected EOF"},
      {"reserved block type", damaged(gz, 10, '\x07'), "flate: corrupt input before offset 11"},
  };
  for (const auto& c : cases) {
    auto [out, err] = Decode(c.gz, 4096);
    EXPECT_EQ(err.message(), c.want) << c.what;
  }
}

TEST(GzipReader, CloseReportsDamagedDeflateDataAndReadAfterCloseFails) {
  std::string gz = Gzip(Text(5000));
  // The header ends before offset 10, so NewReader still succeeds and the damage shows up in Read.
  gz[10] = '\x07';
  auto r = NewReader(gz);
  ASSERT_TRUE(r);
  char buf[64];
  EXPECT_TRUE((*r)->Read(buf).err);
  EXPECT_EQ((*r)->Close().message(), "flate: corrupt input before offset 11");
  EXPECT_EQ((*r)->Close().message(), "flate: corrupt input before offset 11");

  auto ok = NewReader(Gzip("abc"));
  ASSERT_TRUE(ok);
  EXPECT_FALSE((*ok)->Close());
  EXPECT_EQ((*ok)->Read(buf).err.message(), "gzip: read after close");
}

TEST(GzipReader, SizeHintIsTheTrailerLength) {
  EXPECT_EQ(Reader::SizeHint(Gzip(Text(123456))), 123456u);
  EXPECT_EQ(Reader::SizeHint("short"), 0u);
}

}  // namespace
}  // namespace korvane::platform::gzip
