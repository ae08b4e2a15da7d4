// Throughput of the pieces a request passes through on its way in and out:
// - reading an 8 MiB file part of a multipart upload (plain and quoted-printable);
// - gzip-compressing 8 MiB of CSV-like text and of incompressible bytes;
// - serving a 117 KiB stylesheet (the size of the largest one of the service) through the
//   static file server into a ResponseRecorder.
// Run: httpfiles_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "pkg/platform/gzip/gzip.h"
#include "pkg/platform/http/fileserver.h"
#include "pkg/platform/http/recorder.h"
#include "pkg/platform/multipart/multipart.h"

namespace {

using namespace korvane::platform;

std::string RandomBytes(size_t n) {
  std::mt19937 rng(1);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string CsvText(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; i++) s += "\"Region " + std::to_string(i % 97) + "\",1,234.50,12%,2023-01-16\n";
  s.resize(n);
  return s;
}

// A source that hands out a fixed text in pieces of at most 32 KiB, like a socket.
class PieceReader : public Reader {
 public:
  explicit PieceReader(const std::string& s) : s_(s) {}
  IOResult Read(std::span<char> p) override {
    if (pos_ >= s_.size()) return {0, ErrEOF};
    size_t n = std::min({p.size(), size_t{32768}, s_.size() - pos_});
    s_.copy(p.data(), n, pos_);
    pos_ += n;
    return {n, {}};
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

void BM_MultipartUpload(benchmark::State& state) {
  const bool qp = state.range(0) != 0;
  const std::string content = qp ? CsvText(8 << 20) : RandomBytes(8 << 20);
  const std::string body = "--bnd\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.pdf\"\r\n" +
                           std::string(qp ? "Content-Transfer-Encoding: quoted-printable\r\n" : "") + "\r\n" +
                           content + "\r\n--bnd--\r\n";
  std::string buf(32768, '\0');
  for (auto _ : state) {
    auto mr = multipart::NewReader(std::make_shared<PieceReader>(body), "bnd");
    auto part = mr->NextPart();
    size_t total = 0;
    while (true) {
      auto [n, err] = (*part)->Read(std::span<char>(buf.data(), buf.size()));
      total += n;
      if (err) break;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_MultipartUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

class NullWriter : public Writer {
 public:
  IOResult Write(std::string_view p) override { return {p.size(), {}}; }
};

void BM_GzipWriter(benchmark::State& state) {
  const std::string data = state.range(0) ? CsvText(8 << 20) : RandomBytes(8 << 20);
  for (auto _ : state) {
    NullWriter out;
    gzip::Writer z(out);
    for (size_t i = 0; i < data.size(); i += 32768) (void)z.Write(std::string_view(data).substr(i, 32768));
    (void)z.Close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_GzipWriter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FileServer(benchmark::State& state) {
  const std::string css = CsvText(117305);
  auto fs = http::NewAssetFS(
      [&](const std::string& name) -> Result<std::string> {
        if (name == "css/bootstrap.min.css") return css;
        return NewError("Asset " + name + " not found");
      },
      [](const std::string& name) -> Result<std::vector<std::string>> {
        return NewError("Asset " + name + " not found");
      },
      "", std::chrono::system_clock::now());
  auto h = http::FileServer(fs);
  for (auto _ : state) {
    http::Request r;
    r.Method = "GET";
    r.Path = "/css/bootstrap.min.css";
    http::ResponseRecorder w;
    h(w, r);
    benchmark::DoNotOptimize(w.Body.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_FileServer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
