// A TLS server for transport measurements on 127.0.0.1:PORT, with HTTP/2 and HTTP/1.1 by ALPN as
// the secure listener serves them. Arguments: CERT.pem KEY.pem [PORT]; prints the bound port on
// the first line of standard output.
//   /upload          reads the request body and answers with its length
//   /download?mb=N   writes N MiB in 32 KiB writes
//   anything else    a 2 KiB body
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pkg/platform/http/server.h"
#include "pkg/platform/http2/secure.h"
#include "pkg/platform/log.h"
#include "pkg/platform/tls/certificate.h"

using namespace korvane::platform;

static std::string Slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tls_bench_server CERT KEY [PORT]\n");
    return 2;
  }
  auto cert = tls::X509KeyPair(Slurp(argv[1]), Slurp(argv[2]));
  if (!cert) {
    Log(cert.error().message());
    return 1;
  }
  auto config = tls::ServerConfig::New(*cert, http2::ServerProtocols());
  if (!config) {
    Log(config.error().message());
    return 1;
  }
  std::string port = argc > 3 ? argv[3] : "0";
  auto l = net::Listener::Listen("127.0.0.1:" + port);
  if (!l) {
    Log(l.error().message());
    return 1;
  }
  std::printf("%d\n", (*l)->Port());
  std::fflush(stdout);
  const std::string small(2048, 'x');
  const std::string chunk(32 * 1024, 'c');
  http::Server s;
  s.ServeAccepted = http2::TLSConnServer(*config);
  s.Handler = [&](http::ResponseWriter& w, http::Request& r) {
    if (r.Path == "/upload") {
      char buf[32 * 1024];
      uint64_t total = 0;
      for (;;) {
        IOResult rr = r.Body->Read(std::span<char>(buf, sizeof buf));
        total += rr.n;
        if (rr.err) break;
      }
      (void)w.Write(std::to_string(total) + "\n");
      return;
    }
    if (r.Path == "/download") {
      long mb = 1;
      if (r.RawQuery.starts_with("mb=")) mb = std::stol(r.RawQuery.substr(3));
      w.Header().Set("Content-Type", "text/csv");
      for (long i = 0; i < mb * 32; ++i) {
        if (w.Write(chunk).err) return;
      }
      return;
    }
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    (void)w.Write(small);
  };
  Error err = s.Serve(**l);
  Log(err.message());
  return 1;
}
