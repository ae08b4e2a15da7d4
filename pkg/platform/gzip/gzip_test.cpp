/*
 * Checks the compressor by what its destination receives. Finished streams go through the gzip
 * program, an independent decoder, while a stream cut at a Flush goes through InflateBody, since
 * it has no trailer yet. Compressible and Random supply larger inputs that make opposite demands
 * on the output buffering. FailingWriter breaks the destination at a chosen write to show that the
 * first error persists.
 */
#include "pkg/platform/gzip/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace korvane::platform::gzip {
namespace {

// The explicit length keeps the zero bytes, at which a plain literal would end.
const std::string kFixedHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);

// Raw inflate of everything after the 10-byte header; enough to check a sync-flushed prefix.
std::string InflateBody(const std::string& gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
  std::string in = gz.substr(10), out;
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[4096];
  int rc;
  // A flushed prefix does not reach Z_STREAM_END, so the loop stops once the input is used up and
  // buf was not filled. A full buf may hide more output and calls for another round.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  return out;
}

// Decompresses with the system's gzip program, which also checks the trailer.
std::string GunzipWithTool(const std::string& gz, int* status) {
  // mkstemp overwrites the X characters with the chosen name, so this must be a writable array.
  char in[] = "/tmp/korvane-gzip-test-XXXXXX";
  int fd = mkstemp(in);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, gz.data(), gz.size()), static_cast<ssize_t>(gz.size()));
  close(fd);
  std::string out_path = std::string(in) + ".out";
  std::string cmd = "gzip -d -c < " + std::string(in) + " > " + out_path;
  *status = std::system(cmd.c_str());
  std::ifstream f(out_path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  unlink(in);
  unlink(out_path.c_str());
  return ss.str();
}

std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "row " + std::to_string(s.size() % 977) + ",cell,cell\n";
  s.resize(n);
  return s;
}

std::string Random(size_t n) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(GzipWriter, HeaderBytesAreFixed) {
  StringWriter dst;
  Writer z(dst);
  ASSERT_FALSE(z.Write("hello").err);
  ASSERT_FALSE(z.Close());
  EXPECT_EQ(dst.str().substr(0, 10), kFixedHeader);
}

TEST(GzipWriter, RoundTripThroughGzipTool) {
  struct Case {
    const char* name;
    std::string data;
    size_t piece;  // size of each Write
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"short", "a,b\n1,2\n", 3},
      {"compressible, larger than a chunk", Compressible(300000), 4096},
      {"incompressible, one write", Random(200000), 200000},
      {"incompressible, byte pieces", Random(5000), 1},
  };
  for (const auto& c : cases) {
    StringWriter dst;
    Writer z(dst);
    // The empty case skips this loop, so Close alone has to deliver header, deflate data and
    // trailer.
    for (size_t i = 0; i < c.data.size(); i += c.piece) {
      auto [n, err] = z.Write(std::string_view(c.data).substr(i, c.piece));
      ASSERT_FALSE(err) << c.name;
      // The last piece may be shorter: 300000 bytes in pieces of 4096 end with one of 992.
      ASSERT_EQ(n, std::min(c.piece, c.data.size() - i)) << c.name;
    }
    ASSERT_FALSE(z.Close()) << c.name;
    EXPECT_FALSE(z.Close()) << c.name << ": second close";
    int status = -1;
    std::string back = GunzipWithTool(dst.str(), &status);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(back.size(), c.data.size()) << c.name;
    EXPECT_TRUE(back == c.data) << c.name;
  }
}

// Data written before a Flush is decodable from what the destination got, before Close.
TEST(GzipWriter, FlushMakesWrittenBytesDecodable) {
  StringWriter dst;
  Writer z(dst);
  ASSERT_FALSE(z.Write("first part,").err);
  // Even the ten header bytes are held back, as out_ is far below the 32 KiB at which Emit sends.
  EXPECT_EQ(dst.str(), "") << "small writes wait in the compressor";
  ASSERT_FALSE(z.Flush());
  EXPECT_EQ(InflateBody(dst.str()), "first part,");
  ASSERT_FALSE(z.Write("second part").err);
  ASSERT_FALSE(z.Flush());
  EXPECT_EQ(InflateBody(dst.str()), "first part,second part");
  ASSERT_FALSE(z.Close());
  int status = -1;
  EXPECT_EQ(GunzipWithTool(dst.str(), &status), "first part,second part");
  EXPECT_EQ(status, 0);
}

// A destination that fails at its n-th write.
class FailingWriter : public platform::Writer {
 public:
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  IOResult Write(std::string_view p) override {
    // The failing call is counted too, so count_ equals fail_at once the failure has happened.
    if (++count_ == fail_at_) return {0, NewError("broken pipe")};
    return {p.size(), {}};
  }
  int count_ = 0;

 private:
  int fail_at_;
};

// However late the destination fails, the error reaches the caller and stays.
TEST(GzipWriter, DestinationErrorIsSticky) {
  const std::string data = Random(100000);
  // 100000 random bytes hardly shrink and fill about three batches of 32 KiB; the rest leaves in
  // Flush and Close. Failing at writes 1 to 5 can thus strike in Write, Flush or Close.
  for (int fail_at = 1; fail_at <= 5; fail_at++) {
    FailingWriter dst(fail_at);
    Writer z(dst);
    Error first;
    for (size_t i = 0; i < data.size() && !first; i += 10000) first = z.Write(data.substr(i, 10000)).err;
    if (!first) first = z.Flush();
    if (!first) first = z.Close();
    if (dst.count_ < fail_at) continue;  // the stream needed fewer writes
    ASSERT_TRUE(first) << fail_at;
    EXPECT_EQ(first.message(), "broken pipe");
    int writes = dst.count_;
    EXPECT_EQ(z.Write("more").err.message(), "broken pipe");
    EXPECT_EQ(z.Flush().message(), "broken pipe");
    EXPECT_EQ(z.Close().message(), "broken pipe");
    EXPECT_EQ(dst.count_, writes) << "nothing more goes to a failed destination";
  }
}

}  // namespace
}  // namespace korvane::platform::gzip
