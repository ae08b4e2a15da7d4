#include "pkg/platform/http/client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "pkg/platform/http/conn.h"
#include "pkg/platform/quote.h"

namespace korvane::platform::http {

namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

const platform::Error ErrDeadline = NewError("context deadline exceeded");

struct Target {
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string request_uri;
};

Result<Target> ParseURL(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return Errorf("unsupported protocol scheme \"\"");
  std::string_view scheme = url.substr(0, scheme_end);
  if (scheme != "http") return Errorf("unsupported protocol scheme {}", Quote(scheme));
  std::string_view rest = url.substr(scheme_end + 3);
  size_t path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (authority.empty()) return NewError("http: no Host in request URL");
  Target t;
  t.host_header = std::string(authority);
  std::string_view host = authority, port = "80";
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return NewError("missing ']' in host");
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port.empty()) port = "80";
  t.host = std::string(host);
  t.port = std::string(port);
  t.request_uri = path.empty() || path.front() == '?' ? "/" + std::string(path) : std::string(path);
  return t;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, std::numeric_limits<int>::max()));
}

// Waits for `events` on fd until the deadline. An error when the deadline passed.
platform::Error Wait(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = RemainingMs(deadline);
    if (ms == 0) return ErrDeadline;
    pollfd pfd{fd, events, 0};
    int rc = ::poll(&pfd, 1, ms);
    if (rc > 0) return {};
    if (rc < 0 && errno != EINTR) return ErrnoError("poll", "", errno);
  }
}

// A non-blocking socket that owns its descriptor.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

platform::Error Dial(const Target& t, Socket& s, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &res);
  if (rc != 0 || res == nullptr) return Errorf("dial tcp: lookup {}: {}", t.host, gai_strerror(rc));
  std::string addr = SockAddrText(res->ai_addr, res->ai_addrlen);
  s.fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int e = errno;
  if (s.fd >= 0) {
    rc = ::connect(s.fd, res->ai_addr, res->ai_addrlen);
    e = errno;
  }
  freeaddrinfo(res);
  auto fail = [&](int err) {
    platform::Error cause = ErrnoError("connect", "", err);
    return WrapError(fmt::format("dial tcp {}: {}", addr, cause.message()), cause);
  };
  if (s.fd < 0) return fail(e);
  if (rc == 0) return {};
  if (e != EINPROGRESS) return fail(e);
  if (platform::Error w = Wait(s.fd, POLLOUT, deadline)) return w;
  int soerr = 0;
  socklen_t len = sizeof soerr;
  ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
  if (soerr != 0) return fail(soerr);
  return {};
}

platform::Error SendAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (platform::Error w = Wait(fd, POLLOUT, deadline)) return w;
      continue;
    }
    return ErrnoError("write", "", errno);
  }
  return {};
}

Result<ClientResponse> RoundTrip(const Target& t, Clock::time_point deadline) {
  Socket s;
  if (platform::Error e = Dial(t, s, deadline)) return e;
  std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: korvane\r\nConnection: close\r\n\r\n",
                                t.request_uri, t.host_header);
  if (platform::Error e = SendAll(s.fd, req, deadline)) return e;

  std::optional<bhttp::response_parser<bhttp::string_body>> parser;
  parser.emplace();
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  std::string buf;
  size_t start = 0;
  char chunk[16 * 1024];
  for (;;) {
    if (start < buf.size()) {
      boost::beast::error_code ec;
      size_t n = parser->put(boost::asio::const_buffer(buf.data() + start, buf.size() - start), ec);
      start += n;
      if (ec && ec != bhttp::error::need_more) return Errorf("malformed HTTP response: {}", ec.message());
      if (parser->is_done()) {
        int status = static_cast<int>(parser->get().result_int());
        if (status >= 100 && status < 200 && status != 101) {
          parser.emplace();  // an interim reply: the final one follows
          parser->body_limit(std::numeric_limits<std::uint64_t>::max());
          continue;
        }
        break;
      }
      if (!ec && n > 0) continue;
    }
    ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buf.erase(0, start);
      start = 0;
      buf.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      boost::beast::error_code ec;
      parser->put_eof(ec);
      if (ec) return ErrUnexpectedEOF;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (platform::Error w = Wait(s.fd, POLLIN, deadline)) return w;
      continue;
    }
    return ErrnoError("read", "", errno);
  }
  auto& msg = parser->get();
  ClientResponse out;
  out.StatusCode = static_cast<int>(msg.result_int());
  for (const auto& f : msg) {
    out.Header.Add(std::string_view(f.name_string().data(), f.name_string().size()),
                   std::string_view(f.value().data(), f.value().size()));
  }
  out.Body = std::move(msg.body());
  return out;
}

}  // namespace

Result<ClientResponse> Get(std::string_view url, Clock::time_point deadline) {
  auto fail = [&](const platform::Error& cause) {
    return WrapError(fmt::format("Get {}: {}", Quote(url), cause.message()), cause);
  };
  auto t = ParseURL(url);
  if (!t) return fail(t.error());
  auto r = RoundTrip(*t, deadline);
  if (!r) return fail(r.error());
  return r;
}

}  // namespace korvane::platform::http
