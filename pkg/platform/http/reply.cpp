/*
 * Holds the state of one reply: its status, a frozen copy of its fields, its declared length and
 * its body count. WriteHeader fixes the first three, and AcceptBody calls it with 200 when the
 * handler did not. SniffedType reads that frozen state, so it has to come after them.
 */
#include "pkg/platform/http/reply.h"

#include <time.h>

#include <stdexcept>

#include "pkg/platform/http/sniff.h"
#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/strconv.h"

namespace korvane::platform::http {

std::string_view DateText() {
  thread_local time_t last = -1;
  thread_local char text[40];
  time_t now = ::time(nullptr);
  // last starts at -1, so a thread's first call formats the text.
  if (now != last) {
    tm t{};
    gmtime_r(&now, &t);
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &t);
    last = now;
  }
  return text;
}

bool FieldSentWithStatus(int status, std::string_view key) {
  if (status == 304) return key != "Content-Type" && key != "Content-Length" && key != "Transfer-Encoding";
  if (!BodyAllowedForStatus(status)) return key != "Content-Length" && key != "Transfer-Encoding";
  return true;
}

bool ReplyCore::WriteHeader(int code) {
  if (wrote_header_) {
    Log("http: superfluous response.WriteHeader call");
    return false;
  }
  // The check throws before any state changes, so after a caught WriteHeader(99) a write can still
  // send 200.
  if (code < 100 || code > 999) throw std::invalid_argument(fmt::format("invalid WriteHeader code {}", code));
  wrote_header_ = true;
  status_ = code;
  sent_ = header_;
  sent_.Del("Transfer-Encoding");
  std::string cl = sent_.Get("Content-Length");
  if (!cl.empty()) {
    if (auto v = ParseDecimal(cl)) {
      declared_length_ = *v;
    } else {
      Logf("http: invalid Content-Length of {}", Quote(cl));
      sent_.Del("Content-Length");
    }
  }
  return true;
}

Error ReplyCore::AcceptBody(size_t n) {
  if (!wrote_header_) WriteHeader(200);
  if (!BodyAllowedForStatus(status_)) return ErrBodyNotAllowed;
  written_ += static_cast<int64_t>(n);
  // Refused bytes stay counted: with 3 declared, writes of 3 and 2 leave written_ at 5.
  if (declared_length_ != -1 && written_ > declared_length_) return ErrContentLength;
  return {};
}

std::string ReplyCore::SniffedType(std::string_view start, std::string_view more) const {
  if (!BodyAllowedForStatus(status_) || (start.empty() && more.empty()) || sent_.Has("Content-Type")) return "";
  if (start.size() >= kSniffLen || more.empty()) return DetectContentType(start.substr(0, kSniffLen));
  std::string first(start);
  // Takes just enough of more to fill the window: 500 bytes in start leave room for 12.
  first.append(more.substr(0, kSniffLen - first.size()));
  return DetectContentType(first);
}

}  // namespace korvane::platform::http
