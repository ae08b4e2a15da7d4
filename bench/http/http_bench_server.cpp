// Serves a 2 KiB body for every request on 127.0.0.1:PORT (argument 1, default: the system
// chooses), printing the bound port on the first line of standard output. For load tests with
// wrk on loopback (run_wrk.sh).
#include <cstdio>
#include <string>

#include "pkg/platform/http/server.h"
#include "pkg/platform/log.h"

using namespace korvane::platform;

int main(int argc, char** argv) {
  std::string port = argc > 1 ? argv[1] : "0";
  auto l = net::Listener::Listen("127.0.0.1:" + port);
  if (!l) {
    Log(l.error().message());
    return 1;
  }
  std::printf("%d\n", (*l)->Port());
  std::fflush(stdout);
  const std::string body(2048, 'x');
  http::Server s;
  s.Handler = [&body](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    (void)w.Write(body);
  };
  Error err = s.Serve(**l);
  Log(err.message());
  return 1;
}
