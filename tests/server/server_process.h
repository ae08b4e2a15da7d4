// korvane-server as a test runs it: the built program started (through the test support's
// Child) on a free loopback port with an environment of the test's own (PATH, a private TMPDIR,
// no certificate, a loopback metadata endpoint), its standard error captured, and what it holds
// (children, descriptors) read from /proc. And the client side: raw HTTP/1.1 exchanges over a socket, replies parsed.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/platform/gzip/reader.h"
#include "pkg/platform/io.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace korvane::testing {

inline bool SendAll(int s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(s, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer closes, or `max` bytes.
inline std::string RecvAll(int s, size_t max = 256u << 20) {
  std::string out;
  char buf[65536];
  while (out.size() < max) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

struct Reply {
  std::string raw;  // every byte received
  int code = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased
  std::string body;                                         // de-chunked, still encoded

  std::string Get(const std::string& name) const {
    for (auto& [k, v] : fields) {
      if (k == name) return v;
    }
    return "";
  }
  bool Has(const std::string& name) const { return Count(name) > 0; }
  int Count(const std::string& name) const {
    int n = 0;
    for (auto& [k, v] : fields) n += k == name;
    return n;
  }
};

inline std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parses one reply (the last one when several came on the connection is not needed here).
inline Reply ParseReply(std::string raw) {
  Reply r;
  r.raw = std::move(raw);
  size_t end = r.raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string head = r.raw.substr(0, end);
  std::string rest = r.raw.substr(end + 4);
  size_t sp = head.find(' ');
  if (sp != std::string::npos) r.code = std::atoi(head.c_str() + sp + 1);
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      r.fields.emplace_back(Lower(line.substr(0, colon)), v);
    }
    pos = next;
  }
  if (Lower(r.Get("transfer-encoding")) == "chunked") {
    size_t p = 0;
    for (;;) {
      size_t nl = rest.find("\r\n", p);
      if (nl == std::string::npos) break;
      size_t n = std::strtoul(rest.substr(p, nl - p).c_str(), nullptr, 16);
      if (n == 0) break;
      r.body.append(rest, nl + 2, n);
      p = nl + 2 + n + 2;
    }
  } else {
    r.body = rest;
  }
  return r;
}

// One request on a new connection; the reply is read until the server closes.
inline Reply Exchange(int port, const std::string& request) {
  int s = ConnectLoopback(port);
  if (s < 0) return {};
  SendAll(s, request);
  Reply r = ParseReply(RecvAll(s));
  ::close(s);
  return r;
}

// A GET with "Connection: close" and extra header lines ("Name: value\r\n" each).
inline Reply Get(int port, const std::string& path, const std::string& headers = "") {
  return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

// A multipart/form-data body of one file part.
inline std::string MultipartBody(const std::string& boundary, const std::string& fileName, const std::string& content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/pdf\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
}

inline Reply PostFile(int port, const std::string& query, const std::string& fileName, const std::string& content,
                      const std::string& headers = "") {
  std::string body = MultipartBody("korvaneBoundary", fileName, content);
  return Exchange(port, "POST /api" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                            "Content-Type: multipart/form-data; boundary=korvaneBoundary\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The whole gzip stream decoded; "<bad gzip>" when it does not decode to its end.
inline std::string Gunzip(const std::string& z) {
  auto r = platform::gzip::NewReader(z);
  if (!r) return "<bad gzip>";
  auto out = platform::ReadAll(**r);
  return out ? *out : "<bad gzip>";
}

// Polls `cond` every 20 ms for up to `seconds`.
template <class F>
bool Eventually(F cond, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ServerProcess {
 public:
  // `path`: the PATH the server gets. `env`: further variables, which win.
  explicit ServerProcess(std::string path, std::map<std::string, std::string> env = {})
      : tmp_(scratch_.Path("tmp")), path_(std::move(path)), extra_(std::move(env)) {
    std::filesystem::create_directory(tmp_);
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server on a free port of ours. Returns once the port answers, or false when the
  // process ended first.
  bool Start() {
    for (int attempt = 0; attempt < 5; attempt++) {
      int port = FreePort();
      if (!Launch(std::to_string(port))) return false;
      if (WaitListening(port)) {
        port_ = port;
        // The probe connection's descriptor closes on the server's own time.
        int last = -2;
        Eventually([&] {
          int now = FdCount();
          bool same = now == last;
          last = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          return same;
        });
        baseline_fds_ = last;
        // Still running: the port that answered was ours, not a server that took it first.
        if (Running()) return true;
      }
      // Someone took our free port in between: another try.
      if (Wait().Err.find("address already in use") == std::string::npos) return false;
    }
    return false;
  }

  // Only starts the process, with PORT set to `port`.
  bool Launch(const std::string& port) {
    Program p;
    p.Args = {KORVANE_BIN_DIR "/korvane-server"};
    p.Env = {{"PATH", path_},
             {"PORT", port},
             {"TMPDIR", tmp_},
             {"SELMARSH_PEM", scratch_.Path("no-such.pem")},
             {"AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://127.0.0.1:9"}};
    for (auto& [k, v] : extra_) p.Env[k] = v;
    child_ = std::make_unique<Child>(p);
    outcome_.reset();
    return child_->Started();
  }

  // Sends `sig` and waits for the end.
  Outcome Stop(int sig = SIGTERM) {
    if (child_ && !outcome_ && Running()) child_->Signal(sig);
    return Wait();
  }
  // Waits for the process to end by itself.
  Outcome Wait() {
    if (child_ && !outcome_) outcome_ = child_->Wait();
    return outcome_.value_or(Outcome{});
  }
  // True while the process runs (an ended one that is not reaped yet does not).
  bool Running() const {
    if (!child_ || outcome_) return false;
    std::string stat = ReadFile("/proc/" + std::to_string(Pid()) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  }

  int Port() const { return port_; }
  pid_t Pid() const { return child_ ? child_->Pid() : -1; }
  const std::string& TmpDir() const { return tmp_; }
  // A scratch directory of the test's, beside TMPDIR.
  std::string Scratch(const std::string& name) const { return scratch_.Path(name); }
  std::string Log() const { return outcome_ ? outcome_->Err : child_ ? child_->Err() : ""; }
  // The log's messages, without date and time.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) out.push_back(line.size() >= 20 && line[4] == '/' ? line.substr(20) : line);
    return out;
  }

  int FdCount() const {
    int n = 0;
    DIR* d = ::opendir(("/proc/" + std::to_string(Pid()) + "/fd").c_str());
    if (d == nullptr) return -1;
    while (auto* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
  }
  std::vector<pid_t> Children() const {
    std::vector<pid_t> out;
    std::error_code ec;
    for (auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid()) + "/task", ec)) {
      std::istringstream in(ReadFile(t.path().string() + "/children"));
      pid_t c;
      while (in >> c) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(tmp_, ec)) out.push_back(e.path().filename().string());
    return out;
  }
  // Nothing of finished requests left: no temporary file, no child, no descriptor beyond the
  // count right after start.
  bool Settled(double seconds = 10) const {
    return Eventually([&] { return TempFiles().empty() && Children().empty() && FdCount() == baseline_fds_; }, seconds);
  }
  std::string State() const {
    std::string s = "temporary files:";
    for (auto& f : TempFiles()) s += " " + f;
    s += "; children:";
    for (auto c : Children()) s += " " + std::to_string(c);
    s += "; descriptors: " + std::to_string(FdCount()) + " (at start " + std::to_string(baseline_fds_) + ")";
    return s;
  }

 private:
  bool WaitListening(int port) {
    return Eventually(
               [&] {
                 if (!Running()) return true;
                 int s = ConnectLoopback(port);
                 if (s < 0) return false;
                 ::close(s);
                 return true;
               },
               10) &&
           Running();
  }

  ScratchDir scratch_;
  std::string tmp_, path_;
  std::map<std::string, std::string> extra_;
  std::unique_ptr<Child> child_;
  std::optional<Outcome> outcome_;
  int port_ = 0;
  int baseline_fds_ = 0;
};

}  // namespace korvane::testing
