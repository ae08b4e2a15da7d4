// The conversion endpoint: POST "/api".
#include "pkg/selmarsh/selmarsh.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "pkg/format/format.h"
#include "pkg/format/pdf/info.h"
#include "pkg/format/pdf/tables.h"
#include "pkg/platform/file.h"
#include "pkg/platform/log.h"
#include "pkg/platform/http/multipart_reader.h"
#include "pkg/platform/pipe.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/url/url.h"
#include "pkg/selmarsh/buildinfo.h"
#include "pkg/util/util.h"

namespace korvane::selmarsh {

namespace {

// The longest message one log line of the endpoint carries; the rest is cut, with a note of
// how much. Error texts hold request data (the format name, the file name) and child output.
constexpr size_t kMaxLogMessage = 64 * 1024;
// Random names tried for one temporary file.
constexpr int kTempAttempts = 10000;

// One log line however the message reads: line breaks from a client's file name or a child's
// output are written as "\n" and "\r", so no client can start a log line of its own.
void logBounded(std::string_view msg) {
  std::string line;
  line.reserve(std::min(msg.size(), kMaxLogMessage) + 64);
  size_t i = 0;
  for (; i < msg.size() && line.size() < kMaxLogMessage; i++) {
    char c = msg[i];
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  if (i < msg.size()) line += fmt::format(" [{} more bytes not logged]", msg.size() - i);
  platform::Log(line);
}

uint32_t randomNumber() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint32_t>(gen());
}

// Creates a new file in dir named by `pattern`, the last "*" replaced by a random decimal number
// (appended when there is none), readable and writable by this user only.
platform::Result<std::shared_ptr<platform::File>> createTemp(const std::string& dir, const std::string& pattern) {
  std::string prefix = pattern, suffix;
  if (size_t star = pattern.rfind('*'); star != std::string::npos) {
    prefix = pattern.substr(0, star);
    suffix = pattern.substr(star + 1);
  }
  std::string base = dir;
  if (base.empty() || base.back() != '/') base += '/';
  for (int i = 0; i < kTempAttempts; i++) {
    std::string path = base + prefix + std::to_string(randomNumber()) + suffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_shared<platform::File>(fd, path);
    if (errno != EEXIST) return platform::ErrnoError("open", path, errno);
  }
  return platform::ErrnoError("open", base + prefix + "*" + suffix, EEXIST);
}

platform::Error removeTemp(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return platform::ErrnoError("remove", path, errno);
  return {};
}

// Runs `f` when the scope ends.
template <class F>
struct Defer {
  F f;
  ~Defer() { f(); }
};
template <class F>
Defer(F) -> Defer<F>;

// The korvane-html thread: streams the markup of `path` into xmlW, then closes xmlW normally.
void startKorvaneHTML(std::shared_ptr<platform::PipeWriter> xmlW, std::string path) {
  try {
    std::thread([xmlW, path = std::move(path)] {
      Defer closeW{[&] { util::LogCloseError([&] { return xmlW->Close(); }, "xmlW.Close"); }};
      try {
        format::pdf::TablesToXML(xmlW, path);
      } catch (const std::exception& e) {
        (void)xmlW->CloseWithError(platform::Errorf("korvane-html thread: {}", e.what()));
      }
    }).detach();
  } catch (const std::system_error& e) {
    // No thread: the reader sees the failure instead of waiting for markup.
    (void)xmlW->CloseWithError(platform::Errorf("cannot start the korvane-html thread: {}", e.what()));
  }
}

}  // namespace

std::string tempDir() {
  const char* d = std::getenv("TMPDIR");
  return d != nullptr && *d != '\0' ? d : "/tmp";
}

std::string safeFileName(std::string_view userpath) {
  if (size_t b = userpath.rfind('\\'); b != std::string_view::npos) userpath.remove_prefix(b + 1);
  if (size_t s = userpath.rfind('/'); s != std::string_view::npos) userpath.remove_prefix(s + 1);
  std::string name(userpath);
  for (char& c : name) {
    // A NUL would end the path early for the system and leave a name without its random part.
    if (c == ':' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "unnamed.pdf";
  return name;
}

Upload readUpload(http::Request& r) {
  auto mr = http::MultipartReader(r);
  if (!mr) return {"", nullptr, mr.error()};
  auto part = (*mr)->NextPart();
  if (!part) return {"", nullptr, part.error()};
  return {safeFileName((*part)->FileName()), *part, {}};
}

void sendError(http::ResponseWriter& w, int code, std::string_view msg, const platform::Error& err) {
  std::string text = fmt::format("{}: {}", http::StatusText(code), msg);
  if (err) text += ": " + err.message();
  logBounded(fmt::format("API error {}: {}", code, text));
  http::ReplyError(w, text, code);
}

void servePOSTAPI(http::ResponseWriter& w, http::Request& r) {
  auto [f, known] = format::FromRequest(r);
  if (!known) {
    std::string name = platform::url::ParseQuery(r.RawQuery).values.Get("format");
    sendError(w, 400, fmt::format("unknown format requested: {}", platform::Quote(name)), {});
    return;
  }

  Upload up = readUpload(r);
  if (up.err) {
    sendError(w, 400, "readUpload", up.err);
    return;
  }

  auto maybeTmp = createTemp(tempDir(), up.fileName + "_");
  if (!maybeTmp) {
    sendError(w, 500, "ioutil.TempFile", maybeTmp.error());
    return;
  }
  std::shared_ptr<platform::File> tmpPDF = *maybeTmp;
  const std::string tmpPath = tmpPDF->Name();
  // R1 removes the file, R2 closes it; they run in the reverse order, R2 first.
  Defer r1{[&] { util::LogCloseError([&] { return removeTemp(tmpPath); }, "tmpPDF.Close"); }};
  Defer r2{[&] { util::LogCloseError([&] { return tmpPDF->Close(); }, "tmpPDF.Close"); }};

  if (platform::IOResult c = platform::Copy(*tmpPDF, *up.stream); c.err) {
    sendError(w, 500, "io.Copy(tmpPDF, stream)", c.err);
    return;
  }

  auto [info, infoErr] = format::pdf::NewInfo(tmpPath);
  if (infoErr) {
    logBounded(fmt::format("error from leafpress: {}", platform::Quote(info.Error)));
    if (infoErr.Is<format::pdf::ErrIncorrectPassword>()) {
      sendError(w, 400, "encrypted PDFs are not supported", infoErr);
    } else if (infoErr.Is<format::pdf::ErrDamaged>()) {
      sendError(w, 400, "upload is not a PDF, or corrupted", infoErr);
    } else {
      sendError(w, 400, fmt::format("unknown error encountered, please report this to {}", supportSite), infoErr);
    }
    return;
  }

  platform::PipeEnds xml = platform::NewPipe();
  startKorvaneHTML(xml.w, tmpPath);
  xml.w.reset();

  std::shared_ptr<platform::ReadCloser> content = f.FromHTML(xml.r);
  xml.r.reset();
  // R3 closes the converter's stream, which releases the markup pipe and any child.
  Defer r3{[&] { util::LogCloseError([&] { return content->Close(); }, "content.Close"); }};

  if (platform::IOResult c = platform::Copy(w, *content); c.err) {
    sendError(w, 500, "io.Copy(client, content)", c.err);
  }
}

}  // namespace korvane::selmarsh
