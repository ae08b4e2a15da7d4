#include "pkg/platform/multipart/multipart.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pkg/platform/multipart/chars.h"
#include "pkg/platform/multipart/mediatype.h"
#include "pkg/platform/multipart/quotedprintable.h"
#include "pkg/platform/path.h"
#include "pkg/platform/quote.h"

namespace korvane::platform::multipart {
namespace {

// Bytes read ahead of the caller; boundary lines longer than this are not boundary lines.
constexpr size_t kPeekBufferSize = 4096;
// Bounds of one part's header.
constexpr size_t kMaxHeaderBytes = 10 << 20;
constexpr int kMaxHeaderFields = 10000;

class LineTooLong : public ErrorValue {
 public:
  std::string message() const override { return "line too long"; }
  std::string_view type_name() const override { return "*errors.errorString"; }
};
const Error ErrLineTooLong = Error::Make<LineTooLong>();

std::string_view SkipLWSP(std::string_view s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimLWSP(std::string_view s) {
  s = SkipLWSP(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualFold(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

Error HeaderError(const Error& cause) { return WrapError("multipart: " + cause.message(), cause); }

// 1 when buf, which starts with prefix, continues like a boundary line; -1 when it does not;
// 0 when more input is needed to tell.
int MatchAfterPrefix(std::string_view buf, std::string_view prefix, const Error& readErr) {
  if (buf.size() == prefix.size()) return readErr ? 1 : 0;
  char c = buf[prefix.size()];
  return (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') ? 1 : -1;
}

}  // namespace


// ---- Reader

Reader::Reader(std::shared_ptr<platform::Reader> src, std::string boundary)
    : src_(std::move(src)), cap_(std::max(kPeekBufferSize, 2 * boundary.size() + 16)) {
  nl_ = "\r\n";
  dash_boundary_ = "--" + boundary;
  nl_dash_boundary_ = nl_ + dash_boundary_;
  dash_boundary_dash_ = dash_boundary_ + "--";
  buf_.reserve(cap_);
}

std::shared_ptr<Reader> NewReader(std::shared_ptr<platform::Reader> src, std::string boundary) {
  return std::make_shared<Reader>(std::move(src), std::move(boundary));
}

// Reads more of the source into the buffer: ok once at least one byte arrived, else the
// source's error. The buffer never grows beyond cap_.
Error Reader::Fill() {
  if (start_ > 0) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  if (buf_.size() >= cap_) return ErrLineTooLong;
  for (int tries = 0; tries < 100; tries++) {
    if (src_err_) return src_err_;
    size_t old = buf_.size();
    buf_.resize(cap_);
    auto [n, err] = src_->Read(std::span<char>(buf_.data() + old, cap_ - old));
    buf_.resize(old + n);
    if (err) src_err_ = err;
    if (n > 0) return {};
  }
  return src_err_ = NewError("multiple Read calls return no data or error");
}

void Reader::Consume(size_t n) {
  start_ += n;
  if (start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  }
}

// Appends the next line, its "\n" included, to *line. At the end of the input the rest comes
// with the source's error; a line longer than `max` gives ErrLineTooLong with its first `max`
// bytes taken.
Error Reader::ReadLine(std::string* line, size_t max) {
  line->clear();
  while (true) {
    std::string_view b = Buffered();
    size_t nl = b.find('\n');
    size_t take = nl == std::string_view::npos ? b.size() : nl + 1;
    if (line->size() + take > max) {
      take = max - line->size();
      line->append(b.substr(0, take));
      Consume(take);
      return ErrLineTooLong;
    }
    line->append(b.substr(0, take));
    Consume(take);
    if (nl != std::string_view::npos) return {};
    if (Error err = Fill()) return err;
  }
}

Error Reader::SkipLine() {
  std::string piece;
  Error err;
  while ((err = ReadLine(&piece, cap_)) == ErrLineTooLong) {
  }
  return err;
}

bool Reader::IsFinalBoundary(std::string_view line) const {
  if (line.substr(0, dash_boundary_dash_.size()) != dash_boundary_dash_) return false;
  std::string_view rest = SkipLWSP(line.substr(dash_boundary_dash_.size()));
  return rest.empty() || rest == nl_;
}

bool Reader::IsBoundaryDelimiterLine(std::string_view line) {
  if (line.substr(0, dash_boundary_.size()) != dash_boundary_) return false;
  std::string_view rest = SkipLWSP(line.substr(dash_boundary_.size()));
  // A body whose first boundary line ends in a bare "\n" uses bare line feeds throughout.
  if (parts_read_ == 0 && rest == "\n") {
    nl_ = "\n";
    nl_dash_boundary_ = nl_ + dash_boundary_;
  }
  return rest == nl_;
}

Result<std::shared_ptr<Part>> Reader::NextPart() {
  if (cur_open_) {
    char sink[4096];
    while (!ReadPart(cur_id_, sink).err) {
    }
  }
  cur_open_ = false;
  cur_id_++;
  if (done_) return ErrEOF;
  if (dash_boundary_ == "--") return NewError("multipart: boundary is empty");

  bool expectNewPart = false;
  std::string line;
  while (true) {
    Error err = ReadLine(&line, cap_);
    if (err == ErrLineTooLong) {
      // Too long for a boundary line: preamble text, or garbage where a boundary belongs.
      if (parts_read_ == 0 && !expectNewPart) {
        if (Error skip = SkipLine(); skip && skip != ErrEOF) return WrapError("multipart: NextPart: " + skip.message(), skip);
        continue;
      }
      return NewError("multipart: NextPart: line too long");
    }
    if (err == ErrEOF && IsFinalBoundary(line)) {
      done_ = true;
      return ErrEOF;
    }
    if (err) return WrapError("multipart: NextPart: " + err.message(), err);
    if (IsBoundaryDelimiterLine(line)) {
      parts_read_++;
      return NewPart();
    }
    if (IsFinalBoundary(line)) {
      done_ = true;
      return ErrEOF;
    }
    if (expectNewPart) return Errorf("multipart: expecting a new Part; got line {}", Quote(line));
    if (parts_read_ == 0) continue;  // preamble
    // The line break between the previous part's content and the next boundary line.
    if (line == nl_) {
      expectNewPart = true;
      continue;
    }
    return Errorf("multipart: unexpected line in Next(): {}", Quote(line));
  }
}

Result<std::shared_ptr<Part>> Reader::NewPart() {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t budget = kMaxHeaderBytes;
  std::string line;
  while (true) {
    Error err = ReadLine(&line, budget);
    if (err == ErrLineTooLong) return NewError("multipart: message too large");
    if (err == ErrEOF) err = ErrUnexpectedEOF;  // the header never ended
    if (err) return HeaderError(err);
    budget -= line.size();
    std::string_view l = line;
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.empty()) break;
    if (l[0] == ' ' || l[0] == '\t') {
      // A folded continuation of the previous field.
      if (fields.empty()) return Errorf("multipart: malformed MIME header initial line: {}", l);
      std::string_view more = TrimLWSP(l);
      if (!more.empty()) {
        if (!fields.back().second.empty()) fields.back().second += ' ';
        fields.back().second += more;
      }
      continue;
    }
    size_t colon = l.find(':');
    std::string_view key = l.substr(0, colon);
    if (colon == std::string_view::npos || key.empty() || !std::all_of(key.begin(), key.end(), IsTokenChar))
      return Errorf("multipart: malformed MIME header line: {}", l);
    if (fields.size() >= static_cast<size_t>(kMaxHeaderFields)) return NewError("multipart: message too large");
    fields.emplace_back(std::string(key), std::string(TrimLWSP(l.substr(colon + 1))));
  }
  textproto::MIMEHeader header;
  for (const auto& [k, v] : fields) header.Add(k, v);
  bool qp = EqualFold(header.Get("Content-Transfer-Encoding"), "quoted-printable");
  if (qp) header.Del("Content-Transfer-Encoding");
  cur_open_ = true;
  cur_n_ = 0;
  cur_total_ = 0;
  cur_err_ = {};
  cur_read_err_ = {};
  return std::make_shared<Part>(shared_from_this(), cur_id_, std::move(header), qp);
}

// How much of buf is content (bytes before "\r\n--boundary"), and what follows it: ErrEOF
// when the boundary has been reached, the read error when input ended, nothing when more
// input is needed (0 bytes) or the scan may go on.
std::pair<size_t, Error> Reader::ScanUntilBoundary(std::string_view buf) const {
  if (cur_total_ == 0) {
    // At the very start the content may be empty: the boundary without a line break before.
    if (buf.substr(0, dash_boundary_.size()) == dash_boundary_) {
      switch (MatchAfterPrefix(buf, dash_boundary_, cur_read_err_)) {
        case -1: return {dash_boundary_.size(), {}};
        case 0: return {0, {}};
        case 1: return {0, ErrEOF};
      }
    }
    if (std::string_view(dash_boundary_).substr(0, buf.size()) == buf) return {0, cur_read_err_};
  }
  if (size_t i = buf.find(nl_dash_boundary_); i != std::string_view::npos) {
    switch (MatchAfterPrefix(buf.substr(i), nl_dash_boundary_, cur_read_err_)) {
      case -1: return {i + nl_dash_boundary_.size(), {}};
      case 0: return {i, {}};
      case 1: return {i, ErrEOF};
    }
  }
  if (std::string_view(nl_dash_boundary_).substr(0, buf.size()) == buf) return {0, cur_read_err_};
  // Everything before a final partial match of "\r\n--boundary" is content.
  if (size_t i = buf.rfind(nl_dash_boundary_[0]); i != std::string_view::npos) {
    std::string_view tail = buf.substr(i);
    if (std::string_view(nl_dash_boundary_).substr(0, tail.size()) == tail) return {i, {}};
  }
  return {buf.size(), cur_read_err_};
}

IOResult Reader::ReadPart(uint64_t id, std::span<char> p) {
  if (id != cur_id_ || !cur_open_) return {0, ErrEOF};
  while (cur_n_ == 0 && !cur_err_) {
    std::tie(cur_n_, cur_err_) = ScanUntilBoundary(Buffered());
    if (cur_n_ == 0 && !cur_err_) {
      cur_read_err_ = Fill();
      if (cur_read_err_ == ErrEOF) cur_read_err_ = ErrUnexpectedEOF;
    }
  }
  if (cur_n_ == 0) {
    if (cur_err_ == ErrEOF) cur_open_ = false;
    return {0, cur_err_};
  }
  size_t n = std::min(p.size(), cur_n_);
  std::memcpy(p.data(), Buffered().data(), n);
  Consume(n);
  cur_total_ += static_cast<int64_t>(n);
  cur_n_ -= n;
  if (cur_n_ == 0) {
    if (cur_err_ == ErrEOF) cur_open_ = false;
    return {n, cur_err_};
  }
  return {n, {}};
}

// ---- Part

Part::Part(std::shared_ptr<multipart::Reader> r, uint64_t id, textproto::MIMEHeader header, bool quotedPrintable)
    : r_(std::move(r)), id_(id), header_(std::move(header)), raw_(*this) {
  if (quotedPrintable) decoder_ = std::make_unique<QuotedPrintableReader>(raw_);
}

Part::~Part() = default;

IOResult Part::Raw::Read(std::span<char> b) { return p_.r_->ReadPart(p_.id_, b); }

IOResult Part::Read(std::span<char> p) {
  if (p.empty()) return {0, {}};
  return decoder_ ? decoder_->Read(p) : raw_.Read(p);
}

Error Part::Close() {
  char sink[4096];
  while (!raw_.Read(sink).err) {
  }
  return {};
}

std::string Part::FormName() const {
  auto d = ParseMediaType(header_.Get("Content-Disposition"));
  if (!d || d->type != "form-data") return "";
  auto it = d->params.find("name");
  return it == d->params.end() ? "" : it->second;
}

std::string Part::FileName() const {
  auto d = ParseMediaType(header_.Get("Content-Disposition"));
  if (!d) return "";
  auto it = d->params.find("filename");
  if (it == d->params.end() || it->second.empty()) return "";
  return std::string(PathBase(it->second));
}

}  // namespace korvane::platform::multipart
