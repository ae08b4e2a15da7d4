// Start-up: the file view, the page templates, the plain listener and the start time.
#include "pkg/selmarsh/selmarsh.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "pkg/platform/http/server.h"
#include "pkg/platform/log.h"
#include "pkg/selmarsh/assets.h"

namespace korvane::selmarsh {

std::shared_ptr<http::FileSystem> assetsFS;
std::map<std::string, std::shared_ptr<Template>> templates;
const http::Time assetsModTime = std::chrono::system_clock::now();

namespace {

// Nanoseconds of the monotonic clock at the start; 0 until recorded.
std::atomic<int64_t> startTimeNs{0};

// The engine reports a character offset ("Unclosed tag at 57"); the stop report names the line.
std::string parseErrorText(const std::string& name, const std::string& text, const std::string& error) {
  static const std::regex at(" at ([0-9]+)$");
  std::smatch m;
  if (std::regex_search(error, m, at)) {
    size_t offset = std::stoul(m[1].str());
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) line += text[i] == '\n';
    return "template: " + name + ":" + std::to_string(line) + ": " + error;
  }
  return "template: " + name + ": " + error;
}

}  // namespace

void setupAssetsFS() {
  assetsFS = http::NewAssetFS([](const std::string& name) { return Asset(name); },
                              [](const std::string& name) { return AssetDir(name); }, "", assetsModTime);
}

std::shared_ptr<Template> mustParseTemplate(const std::string& name, const std::string& text) {
  auto t = std::make_shared<Template>(text);
  if (!t->is_valid()) {
    std::string report = parseErrorText(name, text, t->error_message()) + "\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
    ::_exit(2);
  }
  return t;
}

std::map<std::string, std::shared_ptr<Template>> setupTemplates() {
  std::map<std::string, std::shared_ptr<Template>> m;
  for (const char* name : {"404.html", "api.html", "index.html"}) m[name] = mustParseTemplate(name, MustAsset(name));
  return m;
}

void Initialize() {
  setupAssetsFS();
  templates = setupTemplates();
}

void recordStartTime() {
  int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  startTimeNs.store(now, std::memory_order_release);
}

std::chrono::nanoseconds uptime() {
  int64_t start = startTimeNs.load(std::memory_order_acquire);
  if (start == 0) return std::chrono::nanoseconds(0);
  return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(start);
}

void StartServer() {
  const char* port = std::getenv("PORT");
  std::string addr = ":" + std::string(port != nullptr ? port : "");
  http::Handler chain = setupRoutes();
  std::thread([addr = std::move(addr), chain = std::move(chain)] {
    recordStartTime();
    http::Server srv{addr, chain};
    platform::Error err = srv.ListenAndServe();
    platform::Log(err.message());
    // Connection threads may still run: end without static destructors.
    ::_exit(1);
  }).detach();
}

}  // namespace korvane::selmarsh
