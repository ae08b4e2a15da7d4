/*
 * Fetches one URL over a fresh connection. Get splits the URL with ParseURL, hands the pieces to
 * RoundTrip, and wraps an error from either with the URL. RoundTrip dials, writes the whole
 * request, then alternates between reading chunks into a buffer and feeding that buffer to an
 * incremental parser until the message is complete. The deadline is given only to Dial, so the
 * reads and writes here rely on the connection to enforce it.
 */
#include "pkg/platform/http/client.h"

#include <limits>
#include <optional>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "pkg/platform/net/dial.h"
#include "pkg/platform/quote.h"

namespace korvane::platform::http {

namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

struct Target {
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string request_uri;
};

// After the scheme, host:8080/a?b=1#c gives host "host", port "8080", host_header "host:8080" and
// request_uri "/a?b=1"; the fragment is not sent.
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
  // Covers a colon with nothing behind it, as in "host:".
  if (port.empty()) port = "80";
  t.host = std::string(host);
  t.port = std::string(port);
  // A request line needs a path, so a bare host gives "/" and "?x=1" gives "/?x=1".
  t.request_uri = path.empty() || path.front() == '?' ? "/" + std::string(path) : std::string(path);
  return t;
}

Result<ClientResponse> RoundTrip(const Target& t, Clock::time_point deadline, const GetOptions& opts) {
  auto conn = net::Dial(t.host, t.port, deadline);
  if (!conn) return conn.error();
  std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: korvane\r\nConnection: close\r\n\r\n",
                                t.request_uri, t.host_header);
  if (Error e = (*conn)->Write(req).err) return e;

  // One parser reads one message. The optional lets an interim reply be dropped by building a new
  // parser in place, whose body limit must then be set again.
  std::optional<bhttp::response_parser<bhttp::string_body>> parser;
  parser.emplace();
  parser->body_limit(opts.MaxBodyBytes);
  std::string buf;
  size_t start = 0;
  char chunk[16 * 1024];
  for (;;) {
    if (start < buf.size()) {
      boost::beast::error_code ec;
      size_t n = parser->put(boost::asio::const_buffer(buf.data() + start, buf.size() - start), ec);
      start += n;
      if (ec == bhttp::error::body_limit) return NewError("http: response body too large");
      if (ec && ec != bhttp::error::need_more) return Errorf("malformed HTTP response: {}", ec.message());
      if (parser->is_header_done()) {
        int status = static_cast<int>(parser->get().result_int());
        // 101 ends HTTP on the connection, so no further reply would follow it; it counts as
        // final.
        if (status >= 100 && status < 200 && status != 101) {
          if (!parser->is_done()) continue;
          parser.emplace();  // an interim reply: the final one follows
          parser->body_limit(opts.MaxBodyBytes);
          continue;
        }
        // The parser stops behind the header before taking body bytes, so leaving here keeps the
        // body empty. Later passes ask again: ReadBody may be called several times for one reply.
        if (opts.ReadBody && !opts.ReadBody(status)) break;
      }
      if (parser->is_done()) break;
      // Progress without an error means the rest of buf may be usable at once; a read first could
      // block although the bytes are already here.
      if (!ec && n > 0) continue;
    }
    IOResult r = (*conn)->Read(std::span<char>(chunk, sizeof chunk));
    if (r.n > 0) {
      // Only consumed bytes go. The parser needs the others again, joined to the new chunk.
      buf.erase(0, start);
      start = 0;
      buf.append(chunk, r.n);
      continue;
    }
    if (r.err == ErrEOF) {
      boost::beast::error_code ec;
      // A body framed by neither length nor chunks ends with the connection, and put_eof completes
      // it; one cut short of its framing is an error.
      parser->put_eof(ec);
      if (ec) return ErrUnexpectedEOF;
      break;
    }
    return r.err;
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

Result<ClientResponse> Get(std::string_view url, Clock::time_point deadline, const GetOptions& opts) {
  auto fail = [&](const Error& cause) {
    return WrapError(fmt::format("Get {}: {}", Quote(url), cause.message()), cause);
  };
  auto t = ParseURL(url);
  if (!t) return fail(t.error());
  auto r = RoundTrip(*t, deadline, opts);
  if (!r) return fail(r.error());
  return r;
}

}  // namespace korvane::platform::http
