// The conversion web service: start-up, the router, the page handlers, the version report and
// the conversion endpoint.
//
// Start-up: Initialize builds the read-only file view over the asset store and parses the three
// page templates (a template that does not parse stops the process with exit status 2);
// StartServer builds a handler chain with setupRoutes and starts the plain listener on ":" and
// the text of PORT on a thread of its own, which records the service's start time first and
// ends the process with exit status 1 when the listener fails.
//
// Every request passes the chain of setupRoutes: the compression layer, then the router, which
// dispatches by the decoded path ("/", "/api", "/version", static files, the not-found page).
//
// Threads: the file view, the templates and the build metadata are complete before any
// listener starts and are only read afterwards, without a lock; the start time is published
// with release/acquire ordering. Handlers run on the HTTP server's connection threads, any
// number at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <kainjow/mustache.hpp>

#include "pkg/platform/error.h"
#include "pkg/platform/http/fs.h"
#include "pkg/platform/http/http.h"
#include "pkg/platform/io.h"

namespace korvane::selmarsh {

namespace http = platform::http;
using Template = kainjow::mustache::mustache;
using TemplateData = kainjow::mustache::data;

// --- Start-up ---

// Sets assetsFS, then templates. REQUIRES: runs once, before setupRoutes and before any page is
// rendered.
void Initialize();
void setupAssetsFS();
// The three parsed templates "404.html", "api.html", "index.html"; stops the process (exit
// status 2, the engine's error on standard error) when one does not parse.
std::map<std::string, std::shared_ptr<Template>> setupTemplates();
// Parses one template; stops the process with exit status 2 and "template: NAME:LINE: ERROR" on
// standard error when it does not parse.
std::shared_ptr<Template> mustParseTemplate(const std::string& name, const std::string& text);
// Starts the plain listener's thread and returns at once.
void StartServer();

// Records the service's start time (the plain listener's thread does this as its first step).
void recordStartTime();
// The time elapsed since the recorded start, on the monotonic clock; zero before it.
std::chrono::nanoseconds uptime();

// Package state written once by Initialize; tests may set it before building routes.
extern std::shared_ptr<http::FileSystem> assetsFS;
extern std::map<std::string, std::shared_ptr<Template>> templates;
// The modification time of every file of the view: the moment the program initialised.
extern const http::Time assetsModTime;

// --- Routes and pages ---

// A new, independent handler chain: the compression layer around the router, which holds a
// static file handler over assetsFS.
http::Handler setupRoutes();

void serveIndex(http::ResponseWriter& w, http::Request& r);
void serveAPI(http::ResponseWriter& w, http::Request& r);
void serveVersion(http::ResponseWriter& w, http::Request& r);
void serveNotFound(http::ResponseWriter& w, http::Request& r);
// Renders template `t` with `data` straight into the reply under `status`, as
// "text/html; charset=utf-8"; a failure appends "Failed to execute template: …".
void serveTemplate(http::ResponseWriter& w, int status, const std::string& t, const TemplateData& data);
// The plain-text reply `err`, ". Please contact " and the support address, under `code`.
void serveError(http::ResponseWriter& w, std::string_view err, int code);

// --- The conversion endpoint ---

void servePOSTAPI(http::ResponseWriter& w, http::Request& r);
// The error reply "REASON: msg[: err]" under `code`, also logged as "API error CODE: TEXT".
void sendError(http::ResponseWriter& w, int code, std::string_view msg, const platform::Error& err);

struct Upload {
  std::string fileName;                       // cleaned by safeFileName
  std::shared_ptr<platform::ReadCloser> stream;  // the first part's content
  platform::Error err;
};
// The first part of the multipart request body.
Upload readUpload(http::Request& r);
// The client's file name reduced to a safe last element ("unnamed.pdf" when nothing is left).
std::string safeFileName(std::string_view userpath);

// The directory of temporary uploads: TMPDIR, or "/tmp" when that is unset or empty.
std::string tempDir();

}  // namespace korvane::selmarsh
