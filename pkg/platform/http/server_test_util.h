// Test helpers of the HTTP server: a server on a free loopback port with a swappable handler,
// and a raw client socket that reads replies byte-exactly.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/platform/http/server.h"
#include "tests/support/loopback.h"

namespace korvane::platform::http::testing {

// A server on 127.0.0.1 and a port the system chose; the handler can be replaced per test.
class TestServer {
 public:
  TestServer() {
    auto l = net::Listener::Listen("127.0.0.1:0");
    EXPECT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
    server_.Addr = "127.0.0.1:0";
    server_.Handler = [this](ResponseWriter& w, Request& r) {
      Handler h;
      {
        std::lock_guard<std::mutex> lock(mu_);
        h = handler_;
      }
      h(w, r);
    };
    thread_ = std::thread([this] { (void)server_.Serve(*listener_); });
  }
  ~TestServer() {
    listener_->Close();
    thread_.join();
  }
  void Set(Handler h) {
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(h);
  }
  int Port() const { return listener_->Port(); }
  std::string URL(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", Port(), path); }

 private:
  std::mutex mu_;
  Handler handler_ = [](ResponseWriter&, Request&) {};
  Server server_;
  std::unique_ptr<net::Listener> listener_;
  std::thread thread_;
};

struct RawReply {
  std::string status_line;
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  bool chunked = false;
  bool ok = false;  // a complete reply was read
  std::string Get(const std::string& k) const {
    auto it = headers.find(k);
    return it == headers.end() ? "" : it->second;
  }
  bool Has(const std::string& k) const { return headers.count(k) > 0; }
};

// A plain client socket; reads replies with their exact framing.
class RawConn {
 public:
  explicit RawConn(int port, int rcvbuf = 0) : fd_(korvane::testing::ConnectLoopback(port, rcvbuf)) {
    EXPECT_GE(fd_, 0) << "connect to port " << port;
    // A guard against a test hanging on a server fault, not a measure of speed.
    timeval guard{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~RawConn() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  bool Send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads more bytes into the pending buffer; false at the end or on an error.
  bool Fill(size_t max = 64 * 1024) {
    std::string chunk(max, '\0');
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n <= 0) return false;
    pending_.append(chunk.data(), static_cast<size_t>(n));
    return true;
  }
  // Reads exactly n bytes (or what is there before the end).
  std::string ReadN(size_t n) {
    while (pending_.size() < n && Fill()) {
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, out.size());
    return out;
  }
  std::string ReadLine() {
    size_t pos;
    while ((pos = pending_.find("\r\n")) == std::string::npos && Fill()) {
    }
    if (pos == std::string::npos) return ReadN(pending_.size());
    return ReadN(pos + 2).substr(0, pos);
  }
  // Reads the header block of a reply (after any interim 1xx when skip_interim).
  RawReply ReadHead() {
    RawReply r;
    r.status_line = ReadLine();
    if (r.status_line.size() < 12) return r;
    r.status = std::stoi(r.status_line.substr(9, 3));
    for (;;) {
      std::string line = ReadLine();
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) return r;
      size_t v = line.find_first_not_of(' ', colon + 1);
      r.headers.emplace(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    r.ok = true;
    return r;
  }
  // Reads one whole reply. `head` says the request was HEAD (no body follows).
  RawReply Read(bool head = false) {
    RawReply r = ReadHead();
    if (!r.ok) return r;
    r.ok = false;
    if (head || r.status == 204 || r.status == 304 || r.status < 200) {
      r.ok = true;
      return r;
    }
    if (r.Get("Transfer-Encoding") == "chunked") {
      r.chunked = true;
      for (;;) {
        std::string size_line = ReadLine();
        if (size_line.empty()) return r;
        size_t n = std::stoul(size_line, nullptr, 16);
        if (n == 0) {
          if (ReadLine() != "") return r;
          break;
        }
        r.body += ReadN(n);
        if (ReadLine() != "") return r;
      }
    } else if (r.Has("Content-Length")) {
      size_t n = std::stoul(r.Get("Content-Length"));
      r.body = ReadN(n);
      if (r.body.size() != n) return r;
    } else {
      while (Fill()) {
      }
      r.body = pending_;
      pending_.clear();
    }
    r.ok = true;
    return r;
  }
  // True when the server closed the connection (after what is pending).
  bool AtEOF() {
    if (!pending_.empty()) return false;
    return !Fill();
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace korvane::platform::http::testing
