/*
 * Serves files and directory listings from a FileSystem. FileServer's handler passes each request
 * to ServeFile, which redirects to the canonical URL, opens the name, and ends in DirList for a
 * directory without an index page or in ServeContent for a file. ServeContent settles
 * preconditions, then the content type, then ranges, and writes the status only after that,
 * because header fields must be set before it goes out. The preconditions read the Etag from the
 * response header, so it has to be set before the handler runs.
 */
#include "pkg/platform/http/fileserver.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "pkg/platform/html/escape.h"
#include "pkg/platform/http/mime.h"
#include "pkg/platform/http/sniff.h"
#include "pkg/platform/log.h"
#include "pkg/platform/path.h"
#include "pkg/platform/strconv.h"

namespace korvane::platform::http {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Indexed by tm_wday, so Sunday comes first. Fixed names are needed because strftime's follow the
// locale.
constexpr std::string_view kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A default-constructed Time means that the modification time is unknown; Last-Modified is then
// left out and the modified-since checks do not apply.
bool IsZeroTime(Time t) { return t == Time{}; }

// floor rounds down before 1970 as well: -0.5 s gives -1, where a cast would give 0.
int64_t UnixSeconds(Time t) {
  return std::chrono::floor<seconds>(t.time_since_epoch()).count();
}

// A cursor over a date text: small consumers that fail by returning false.
struct DateScanner {
  std::string_view s;
  // A mismatch leaves s as it was, so an alternative can be tried at the same spot. Digits and
  // Month keep this rule too.
  bool Lit(std::string_view lit) {
    if (s.substr(0, lit.size()) != lit) return false;
    s.remove_prefix(lit.size());
    return true;
  }
  bool Digits(size_t n, int* out) {
    auto v = ParseDecimal(s.substr(0, n), n);
    if (s.size() < n || !v) return false;
    s.remove_prefix(n);
    *out = static_cast<int>(*v);
    return true;
  }
  bool Month(int* out) {
    for (int m = 0; m < 12; m++)
      if (Lit(kMonths[m])) return *out = m, true;
    return false;
  }
  // A weekday name, full or its first three letters.
  bool Weekday(bool full) {
    for (auto d : kDays)
      if (Lit(full ? d : d.substr(0, 3))) return true;
    return false;
  }
  bool Clock(int* h, int* m, int* sec) {
    return Digits(2, h) && Lit(":") && Digits(2, m) && Lit(":") && Digits(2, sec);
  }
};

std::optional<Time> MakeTime(int year, int mon, int day, int h, int m, int s) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // timegm normalises out-of-range fields instead of failing: hour 25 would quietly become 01 on
  // the next day. mon is the 0-based index from DateScanner::Month.
  if (day < 1 || day > kMonthDays[mon] || h > 23 || m > 59 || s > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return system_clock::from_time_t(timegm(&tm));
}

// ---- Entity tags and preconditions.

enum class Cond { None, True, False };

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The entity tag at the front of s ("xyz" or W/"xyz") and what follows it; "" when malformed.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = TrimOWS(s);
  // Given W/"a1","b2" the result is W/"a1" and the rest ,"b2". start is 2 only when s has those
  // two characters, so the subtraction below cannot wrap.
  size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80)) return {};
  }
  return {};
}

// A weak tag fails even against itself, because it begins with W; two missing tags fail as well.
bool ETagStrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }

bool ETagWeakMatch(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) == "W/") a.remove_prefix(2);
  if (b.substr(0, 2) == "W/") b.remove_prefix(2);
  return a == b;
}

// Walks a list of entity tags; `match` decides per tag. Returns `onMatch` at the first tag that
// matches (or at "*"), `onNone` when none does.
template <class Match>
Cond WalkETags(std::string_view list, Match match, Cond onMatch, Cond onNone) {
  // Commas are skipped wherever they stand, so empty elements do no harm. A malformed tag ends the
  // walk, and tags behind it are not looked at.
  while (true) {
    list = TrimOWS(list);
    if (list.empty()) break;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return onMatch;
    auto [etag, rest] = ScanETag(list);
    if (etag.empty()) break;
    if (match(etag)) return onMatch;
    list = rest;
  }
  return onNone;
}

bool IsGetOrHead(const Request& r) { return r.Method == "GET" || r.Method == "HEAD"; }

Cond CheckIfMatch(ResponseWriter& w, const Request& r) {
  std::string im = r.Headers.Get("If-Match");
  if (im.empty()) return Cond::None;
  // Without an Etag on the response only "*" matches; a list of tags gives False, which becomes a
  // 412.
  std::string etag = w.Header().Get("Etag");
  return WalkETags(im, [&](std::string_view t) { return ETagStrongMatch(t, etag); }, Cond::True, Cond::False);
}

Cond CheckIfNoneMatch(ResponseWriter& w, const Request& r) {
  std::string inm = r.Headers.Get("If-None-Match");
  if (inm.empty()) return Cond::None;
  std::string etag = w.Header().Get("Etag");
  // The outcomes are the reverse of If-Match: a match means the client already has this version,
  // so the condition fails.
  return WalkETags(inm, [&](std::string_view t) { return ETagWeakMatch(t, etag); }, Cond::False, Cond::True);
}

// Compares the modification time, truncated to the second as Last-Modified carries it, with a
// date header: None when absent or unparsable, else whether modtime is after the date.
Cond ModifiedAfter(const Request& r, std::string_view header, Time modtime) {
  std::string v = r.Headers.Get(header);
  if (v.empty() || IsZeroTime(modtime)) return Cond::None;
  auto t = ParseHTTPTime(v);
  if (!t) return Cond::None;
  // Both sides are whole seconds. A file changed at 10.7 s is announced as 10, and untruncated it
  // would look newer than the date the client sends back.
  return UnixSeconds(modtime) > UnixSeconds(*t) ? Cond::True : Cond::False;
}

Cond CheckIfUnmodifiedSince(const Request& r, Time modtime) {
  Cond after = ModifiedAfter(r, "If-Unmodified-Since", modtime);
  // The condition asks for "not modified since", hence the flip below; None passes through.
  if (after == Cond::None) return after;
  return after == Cond::True ? Cond::False : Cond::True;
}

Cond CheckIfModifiedSince(const Request& r, Time modtime) {
  if (!IsGetOrHead(r)) return Cond::None;
  return ModifiedAfter(r, "If-Modified-Since", modtime);
}

Cond CheckIfRange(ResponseWriter& w, const Request& r, Time modtime) {
  if (!IsGetOrHead(r)) return Cond::None;
  std::string ir = r.Headers.Get("If-Range");
  if (ir.empty()) return Cond::None;
  auto [etag, rest] = ScanETag(ir);
  // The client joins the range to bytes it already holds, so the comparison is strong: a weak tag
  // gives False.
  if (!etag.empty()) return ETagStrongMatch(etag, w.Header().Get("Etag")) ? Cond::True : Cond::False;
  if (IsZeroTime(modtime)) return Cond::False;
  auto t = ParseHTTPTime(ir);
  if (!t) return Cond::False;
  // Equality is needed, not "no later": an older file put back in place also differs from what the
  // client holds.
  return UnixSeconds(*t) == UnixSeconds(modtime) ? Cond::True : Cond::False;
}

void SetLastModified(ResponseWriter& w, Time modtime) {
  if (!IsZeroTime(modtime)) w.Header().Set("Last-Modified", FormatHTTPTime(modtime));
}

void WriteNotModified(ResponseWriter& w) {
  auto& h = w.Header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (!h.Get("Etag").empty()) h.Del("Last-Modified");
  w.WriteHeader(304);
}

// Evaluates the preconditions in the order of RFC 7232 section 6. Returns true when the reply
// has been sent; else *range is the Range header still to honour ("" for none).
bool CheckPreconditions(ResponseWriter& w, const Request& r, Time modtime, std::string* range) {
  // The date header counts only when If-Match is absent, the tag being the more exact test.
  // If-None-Match and If-Modified-Since are paired in the same way below.
  Cond ch = CheckIfMatch(w, r);
  if (ch == Cond::None) ch = CheckIfUnmodifiedSince(r, modtime);
  if (ch == Cond::False) {
    w.WriteHeader(412);
    return true;
  }
  switch (CheckIfNoneMatch(w, r)) {
    case Cond::False:
      if (IsGetOrHead(r)) {
        WriteNotModified(w);
      } else {
        w.WriteHeader(412);
      }
      return true;
    case Cond::None:
      if (CheckIfModifiedSince(r, modtime) == Cond::False) {
        WriteNotModified(w);
        return true;
      }
      break;
    case Cond::True:
      break;
  }
  *range = r.Headers.Get("Range");
  // A stale If-Range does not fail the request. It drops the range, and the client gets the whole
  // current file with a 200.
  if (!range->empty() && CheckIfRange(w, r, modtime) == Cond::False) range->clear();
  return false;
}

// ---- Byte ranges.

struct ByteRange {
  int64_t start = 0, length = 0;
  std::string ContentRange(int64_t size) const {
    // The end is inclusive: start 0 and length 100 of 1000 read "bytes 0-99/1000".
    return fmt::format("bytes {}-{}/{}", start, start + length - 1, size);
  }
};

// Invalid is a header that cannot be parsed; NoOverlap is a well-formed one whose ranges all miss
// the content. ServeContent excuses only the second, for an empty file.
enum class RangeStatus { Ok, Invalid, NoOverlap };


// Parses a Range header against a content of `size` bytes. No header gives Ok and no ranges.
RangeStatus ParseRange(std::string_view s, int64_t size, std::vector<ByteRange>* ranges) {
  ranges->clear();
  if (s.empty()) return RangeStatus::Ok;
  constexpr std::string_view kPrefix = "bytes=";
  if (s.substr(0, kPrefix.size()) != kPrefix) return RangeStatus::Invalid;
  s.remove_prefix(kPrefix.size());
  bool noOverlap = false;
  // For size 1000, "0-99" gives start 0 and length 100, "-200" gives 800 and 200, "900-" gives 900
  // and 100, "900-5000" is cut to the same, and "1000-" misses. One malformed element rejects the
  // whole header.
  while (true) {
    size_t comma = s.find(',');
    std::string_view ra = TrimOWS(s.substr(0, comma));
    if (!ra.empty()) {
      size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeStatus::Invalid;
      std::string_view first = TrimOWS(ra.substr(0, dash)), last = TrimOWS(ra.substr(dash + 1));
      ByteRange r;
      if (first.empty()) {
        // A suffix: the last `last` bytes.
        auto suffix = ParseDecimal(last);
        if (!suffix) return RangeStatus::Invalid;
        if (*suffix == 0 || size == 0) {
          // An empty suffix selects nothing.
          noOverlap = true;
        } else {
          r.start = size - std::min(*suffix, size);
          r.length = size - r.start;
          ranges->push_back(r);
        }
      } else {
        auto start = ParseDecimal(first);
        if (!start) return RangeStatus::Invalid;
        if (*start >= size) {
          noOverlap = true;
        } else {
          r.start = *start;
          if (last.empty()) {
            r.length = size - r.start;
          } else {
            auto end = ParseDecimal(last);
            if (!end || r.start > *end) return RangeStatus::Invalid;
            r.length = std::min(*end, size - 1) - r.start + 1;
          }
          ranges->push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  // Ranges that miss are dropped as long as another one hits.
  if (noOverlap && ranges->empty()) return RangeStatus::NoOverlap;
  return RangeStatus::Ok;
}

std::string RandomBoundary() {
  std::random_device rd;
  std::string b;
  // 30 random bytes make 60 hex digits: very unlikely to turn up in file data, and within MIME's
  // limit of 70 characters.
  for (int i = 0; i < 30; i++) b += fmt::format("{:02x}", rd() & 0xff);
  return b;
}

// Copies n bytes of f to w; false on a short file or a failed write.
bool CopyN(ResponseWriter& w, File& f, int64_t n) {
  char buf[32 * 1024];
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(n, sizeof buf));
    auto [got, err] = f.Read(std::span<char>(buf, want));
    // Bytes are written before err is looked at, so data that arrives together with an error is
    // not lost.
    if (got > 0) {
      if (w.Write(std::string_view(buf, got)).err) return false;
      n -= static_cast<int64_t>(got);
    }
    if (err) return false;
  }
  return true;
}

void ServeContent(ResponseWriter& w, const Request& r, const std::string& name, Time modtime, int64_t size, File& f) {
  SetLastModified(w, modtime);
  std::string rangeHeader;
  if (CheckPreconditions(w, r, modtime, &rangeHeader)) return;

  int code = 200;
  std::string ctype;
  if (!w.Header().Has("Content-Type")) {
    ctype = TypeByExtension(Ext(name));
    if (ctype.empty()) {
      char buf[kSniffLen];
      auto [n, err] = ReadFull(f, std::span<char>(buf, sizeof buf));
      ctype = DetectContentType(std::string_view(buf, n));
      // Sniffing has consumed the start of f, so the position must return to 0 or the copy below
      // would begin too late.
      if (!f.Seek(0, Whence::Start)) {
        ReplyError(w, "seeker can't seek", 500);
        return;
      }
    }
    w.Header().Set("Content-Type", ctype);
  } else {
    ctype = w.Header().Get("Content-Type");
  }

  std::vector<ByteRange> ranges;
  switch (ParseRange(rangeHeader, size, &ranges)) {
    case RangeStatus::Ok:
      break;
    case RangeStatus::NoOverlap:
      if (size == 0) {
        // Some clients send a Range with every request; an empty file is simply sent whole.
        ranges.clear();
        break;
      }
      w.Header().Set("Content-Range", fmt::format("bytes */{}", size));
      ReplyError(w, "invalid range: failed to overlap", 416);
      return;
    case RangeStatus::Invalid:
      ReplyError(w, "invalid range", 416);
      return;
  }
  // Ranges are summed as asked, not merged: 0-79 and 20-99 of 100 bytes make 160, so the reply
  // falls back to the whole file.
  int64_t total = 0;
  for (const auto& ra : ranges) total += ra.length;
  // More bytes than the file has: a confused or hostile client; send the file once instead.
  if (total > size) ranges.clear();

  int64_t sendSize = size;
  std::string boundary;
  // Built in full before anything is written, since Content-Length needs their sizes. They carry
  // ctype because the Content-Type field itself becomes the multipart type.
  std::vector<std::string> partHeads;
  if (ranges.size() == 1) {
    if (!f.Seek(ranges[0].start, Whence::Start)) {
      ReplyError(w, "seek failed", 416);
      return;
    }
    sendSize = ranges[0].length;
    code = 206;
    w.Header().Set("Content-Range", ranges[0].ContentRange(size));
  } else if (ranges.size() > 1) {
    boundary = RandomBoundary();
    sendSize = 0;
    for (size_t i = 0; i < ranges.size(); i++) {
      // The line break in front of a later boundary separates it from the previous part's data;
      // the first has nothing before it.
      partHeads.push_back(fmt::format("{}--{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n", i == 0 ? "" : "\r\n",
                                      boundary, ranges[i].ContentRange(size), ctype));
      sendSize += static_cast<int64_t>(partHeads.back().size()) + ranges[i].length;
    }
    sendSize += static_cast<int64_t>(boundary.size()) + 8;  // "\r\n--" boundary "--\r\n"
    code = 206;
    w.Header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }

  w.Header().Set("Accept-Ranges", "bytes");
  if (w.Header().Get("Content-Encoding").empty()) w.Header().Set("Content-Length", std::to_string(sendSize));
  w.WriteHeader(code);
  // HEAD gets the same status and header fields as GET, those for ranges included.
  if (r.Method == "HEAD") return;

  // The status and header are already out, so a failure from here on can only cut the output
  // short; it cannot become an error reply.
  if (ranges.size() <= 1) {
    (void)CopyN(w, f, sendSize);
    return;
  }
  for (size_t i = 0; i < ranges.size(); i++) {
    if (w.Write(partHeads[i]).err) return;
    if (!f.Seek(ranges[i].start, Whence::Start) || !CopyN(w, f, ranges[i].length)) return;
  }
  (void)w.Write("\r\n--" + boundary + "--\r\n");
}

// ---- Directory listings.

// Escapes a relative URL path the way a URL's path is written: unreserved characters and
// "$&+,/:;=@" stay, everything else becomes %XX. A first element with a ":" gets "./" in front
// so that it cannot read as a scheme.
std::string EscapeURLPath(std::string_view p) {
  std::string out;
  size_t colon = p.find(':');
  // "x:y" becomes "./x:y", while "d/x:y" stays as it is because a slash comes before the colon.
  if (colon != std::string_view::npos && p.substr(0, colon).find('/') == std::string_view::npos) out = "./";
  for (unsigned char c : p) {
    bool keep = std::isalnum(c) || std::strchr("-_.~$&+,/:;=@", c) != nullptr;
    // strchr also finds the terminating zero, so a zero byte would pass as kept; the extra test
    // turns it into %00.
    if (keep && c != 0) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

void DirList(ResponseWriter& w, const Request& r, File& f) {
  auto entries = f.Readdir(-1);
  if (!entries) {
    Logf("http: error reading directory: {}", entries.error().message());
    ReplyError(w, "Error reading directory", 500);
    return;
  }
  // Sorting by bytes makes the listing independent of the store's order; "Z" comes before "a".
  std::sort(entries->begin(), entries->end(), [](const FileInfo& a, const FileInfo& b) { return a.Name < b.Name; });
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  std::string body = "<pre>\n";
  for (const auto& e : *entries) {
    // The slash links straight to the directory's canonical URL and saves the redirect in
    // ServeFile.
    std::string name = e.IsDir ? e.Name + "/" : e.Name;
    // The href gets URL escaping, where a quote becomes %22 and cannot end the attribute; the
    // visible text gets HTML escaping.
    body += fmt::format("<a href=\"{}\">{}</a>\n", EscapeURLPath(name), html::EscapeString(name));
  }
  body += "</pre>\n";
  if (r.Method == "HEAD") {
    w.WriteHeader(200);
    return;
  }
  (void)w.Write(body);
}

// ---- The handler.

void LocalRedirect(ResponseWriter& w, const Request& r, std::string target) {
  // Targets are relative, and the client resolves them against the URL it asked for, so they hold
  // even if a path prefix was removed before this handler. "docs/" with the query a=1 gives
  // "docs/?a=1".
  if (!r.RawQuery.empty()) target += "?" + r.RawQuery;
  w.Header().Set("Location", target);
  w.WriteHeader(301);
}

void OpenError(ResponseWriter& w, const Error& err) {
  if (IsNotExist(err)) {
    ReplyError(w, "404 page not found", 404);
  } else {
    ReplyError(w, "500 Internal Server Error", 500);
  }
}

void ServeFile(ResponseWriter& w, const Request& r, FileSystem& fs, const std::string& upath) {
  constexpr std::string_view kIndex = "/index.html";
  // Runs before Open, so it applies whether or not the file exists. /docs/index.html is sent to
  // "./", which resolves to /docs/.
  if (upath.size() >= kIndex.size() && upath.compare(upath.size() - kIndex.size(), kIndex.size(), kIndex) == 0) {
    LocalRedirect(w, r, "./");
    return;
  }
  // Only Open gets the cleaned name; the slash checks below look at upath, which still has the
  // trailing slash as sent.
  const std::string name = CleanPath(upath);
  auto f = fs.Open(name);
  if (!f) return OpenError(w, f.error());
  auto d = (*f)->Stat();
  if (!d) return OpenError(w, d.error());

  std::unique_ptr<File> file = std::move(*f);
  FileInfo info = *d;
  if (info.IsDir) {
    // Relative links resolve against the last slash, so /docs must become /docs/ before a page is
    // served from it; the target is "docs/".
    if (upath.back() != '/') {
      LocalRedirect(w, r, std::string(PathBase(upath)) + "/");
      return;
    }
    // A directory with an index.html serves that file.
    std::string index = (name == "/" ? "" : name) + std::string(kIndex);
    // A missing index is no error: file and info keep the directory, which is then listed. Both
    // are replaced together so that they describe the same object.
    if (auto ff = fs.Open(index)) {
      if (auto dd = (*ff)->Stat()) {
        file = std::move(*ff);
        info = *dd;
      }
    }
  } else if (upath.back() == '/') {
    // A file asked for as /a.txt/ is sent to "../a.txt", which resolves to /a.txt.
    std::string base(PathBase(upath));
    if (base == "/" || base == ".") base.clear();
    LocalRedirect(w, r, "../" + base);
    return;
  }

  // A listing honours only If-Modified-Since; the other conditions and ranges apply to files.
  if (info.IsDir) {
    if (CheckIfModifiedSince(r, info.ModTime) == Cond::False) {
      WriteNotModified(w);
      return;
    }
    SetLastModified(w, info.ModTime);
    DirList(w, r, *file);
    return;
  }
  // The type comes from info.Name, not from upath, so /docs/ is typed by its index page.
  ServeContent(w, r, info.Name, info.ModTime, info.Size, *file);
}

}  // namespace

std::string FormatHTTPTime(Time t) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday].substr(0, 3), tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<Time> ParseHTTPTime(std::string_view s) {
  // Each form below starts a scanner of its own, since a failed attempt may have consumed part of
  // the text. Numbers left by that attempt do no harm: a form succeeds only after setting all six.
  int year = 0, mon = 0, day = 0, h = 0, m = 0, sec = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  {
    DateScanner d{s};
    if (d.Weekday(false) && d.Lit(", ") && d.Digits(2, &day) && d.Lit(" ") && d.Month(&mon) && d.Lit(" ") &&
        d.Digits(4, &year) && d.Lit(" ") && d.Clock(&h, &m, &sec) && d.Lit(" GMT") && d.s.empty())
      return MakeTime(year, mon, day, h, m, sec);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
  {
    DateScanner d{s};
    // Two-digit years from 69 up are 19xx and the others 20xx: 94 is 1994, 68 is 2068. The zone
    // may be any capital letters, but the time is taken as UTC.
    if (d.Weekday(true) && d.Lit(", ") && d.Digits(2, &day) && d.Lit("-") && d.Month(&mon) && d.Lit("-") &&
        d.Digits(2, &year) && d.Lit(" ") && d.Clock(&h, &m, &sec) && d.Lit(" ") && !d.s.empty() &&
        std::all_of(d.s.begin(), d.s.end(), [](char c) { return 'A' <= c && c <= 'Z'; }))
      return MakeTime(year >= 69 ? 1900 + year : 2000 + year, mon, day, h, m, sec);
  }
  // asctime: "Sun Nov  6 08:49:37 1994".
  {
    DateScanner d{s};
    // A one-digit day is padded with a blank: "Nov  6" fails as two digits, then matches as a
    // blank and one digit.
    if (d.Weekday(false) && d.Lit(" ") && d.Month(&mon) && d.Lit(" ") &&
        (d.Digits(2, &day) || (d.Lit(" ") && d.Digits(1, &day))) && d.Lit(" ") && d.Clock(&h, &m, &sec) &&
        d.Lit(" ") && d.Digits(4, &year) && d.s.empty())
      return MakeTime(year, mon, day, h, m, sec);
  }
  return std::nullopt;
}

Handler FileServer(std::shared_ptr<FileSystem> root) {
  // The captured copy keeps the FileSystem alive as long as the handler. root must not be null,
  // and all requests share it.
  return [root](ResponseWriter& w, Request& r) {
    std::string upath = r.Path;
    // ServeFile depends on this: it calls upath.back(), which needs a non-empty string.
    if (upath.empty() || upath[0] != '/') upath.insert(0, "/");
    ServeFile(w, r, *root, upath);
  };
}

}  // namespace korvane::platform::http
