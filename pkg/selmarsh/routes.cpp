// The router, the page handlers and the version report.
#include "pkg/selmarsh/selmarsh.h"

#include <fmt/format.h>

#include "pkg/middleware/gzip/gzip.h"
#include "pkg/platform/duration.h"
#include "pkg/platform/http/fileserver.h"
#include "pkg/platform/quote.h"
#include "pkg/selmarsh/buildinfo.h"

namespace korvane::selmarsh {

namespace {

bool isStaticPath(const std::string& p) {
  // Plain prefix tests: "/cssx" and "/json" are static paths too.
  return p.starts_with("/css") || p.starts_with("/fonts") || p.starts_with("/images") || p.starts_with("/js") ||
         p == "/favicon.ico";
}

}  // namespace

http::Handler setupRoutes() {
  http::Handler staticContent = http::FileServer(assetsFS);
  http::Handler router = [staticContent](http::ResponseWriter& w, http::Request& r) {
    const std::string& p = r.Path;
    if (p == "/") return serveIndex(w, r);
    if (p == "/api") return r.Method == "POST" ? servePOSTAPI(w, r) : serveAPI(w, r);
    if (p == "/version") return serveVersion(w, r);
    if (isStaticPath(p)) return staticContent(w, r);
    serveNotFound(w, r);
  };
  return middleware::gzip::Middleware(std::move(router));
}

void serveIndex(http::ResponseWriter& w, http::Request&) { serveTemplate(w, 200, "index.html", TemplateData()); }

void serveAPI(http::ResponseWriter& w, http::Request& r) {
  TemplateData data;
  data.set("apiEndpoint", fmt::format("http://{}/api", r.Host));
  serveTemplate(w, 200, "api.html", data);
}

void serveNotFound(http::ResponseWriter& w, http::Request&) { serveTemplate(w, 404, "404.html", TemplateData()); }

void serveTemplate(http::ResponseWriter& w, int status, const std::string& t, const TemplateData& data) {
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  auto it = templates.find(t);
  if (it == templates.end()) {
    serveError(w, fmt::format("Failed to execute template: no template {}", platform::Quote(t)), 500);
    return;
  }
  // The engine hands out the page a line at a time; each goes straight into the reply. Rendering
  // reads the parsed template only, so one template serves every thread at once.
  platform::Error err;
  it->second->render(data, [&](const std::string& piece) {
    if (err || piece.empty()) return;
    err = w.Write(piece).err;
  });
  if (err) serveError(w, fmt::format("Failed to execute template: {}", err.message()), 500);
}

void serveError(http::ResponseWriter& w, std::string_view err, int code) {
  http::ReplyError(w, fmt::format("{}. Please contact {}", err, supportEmail), code);
}

void serveVersion(http::ResponseWriter& w, http::Request&) {
  w.Header().Set("Content-Type", "text/plain");
  std::string text = fmt::format("{}\n{}\n{}\n{}\n{}\n", buildVersion, buildDate, buildBranch, buildUser,
                                 platform::FormatDuration(uptime()));
  (void)w.Write(text);
}

}  // namespace korvane::selmarsh
