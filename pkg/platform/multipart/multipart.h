// A streaming reader of MIME multipart bodies (RFC 2046; multipart/form-data, RFC 7578).
//
// NewReader reads parts one at a time from a platform Reader, never more than a small buffer
// ahead; a part's content is read from the source as the caller reads the Part, so an upload
// of any size passes through in constant memory. NextPart discards what is left of the current
// part. A part whose Content-Transfer-Encoding is "quoted-printable" (any letter case) is
// decoded, and that header is removed from Part::Header.
//
// Errors: NextPart returns ErrEOF after the closing boundary; malformed or truncated bodies
// give errors whose text begins "multipart: ". (http::MultipartReader opens a request body.)
//
// Ownership and threads: a Part keeps its Reader alive; a Reader and its parts belong to one
// thread. Only the most recent part can be read; an older one reads as ended.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pkg/platform/io.h"
#include "pkg/platform/result.h"
#include "pkg/platform/textproto/header.h"

namespace korvane::platform::multipart {

class Reader;

class Part : public ReadCloser {
 public:
  Part(std::shared_ptr<multipart::Reader> r, uint64_t id, textproto::MIMEHeader header, bool quotedPrintable);
  ~Part() override;

  // The part's header fields (without Content-Transfer-Encoding when it was decoded).
  const textproto::MIMEHeader& Header() const { return header_; }
  // The "name" parameter of a "form-data" Content-Disposition, else "".
  std::string FormName() const;
  // The last element of the "filename" parameter of Content-Disposition (its plain or RFC 2231
  // form): trailing "/" dropped, then what follows the last "/". "" when there is no such
  // parameter or the header does not parse.
  std::string FileName() const;

  IOResult Read(std::span<char> p) override;
  // Discards the rest of the part.
  Error Close() override;

 private:
  std::shared_ptr<multipart::Reader> r_;
  uint64_t id_;
  textproto::MIMEHeader header_;
  class Raw : public platform::Reader {
   public:
    explicit Raw(Part& p) : p_(p) {}
    IOResult Read(std::span<char> b) override;

   private:
    Part& p_;
  } raw_;
  std::unique_ptr<platform::Reader> decoder_;  // quoted-printable over raw_, when needed
};

class Reader : public std::enable_shared_from_this<Reader> {
 public:
  // Use NewReader.
  Reader(std::shared_ptr<platform::Reader> src, std::string boundary);

  // The next part, ErrEOF after the closing boundary, or an error.
  Result<std::shared_ptr<Part>> NextPart();

 private:
  friend class Part;

  Error Fill();
  std::string_view Buffered() const { return std::string_view(buf_).substr(start_); }
  void Consume(size_t n);
  Error ReadLine(std::string* line, size_t max);
  Error SkipLine();
  bool IsFinalBoundary(std::string_view line) const;
  bool IsBoundaryDelimiterLine(std::string_view line);
  Result<std::shared_ptr<Part>> NewPart();
  // Reads the content of part `id`; ErrEOF at its end or when it is no longer current.
  IOResult ReadPart(uint64_t id, std::span<char> p);
  std::pair<size_t, Error> ScanUntilBoundary(std::string_view buf) const;

  std::shared_ptr<platform::Reader> src_;
  Error src_err_;  // the source's first error, sticky
  std::string buf_;
  size_t start_ = 0;
  size_t cap_;
  std::string nl_, nl_dash_boundary_, dash_boundary_dash_, dash_boundary_;
  int parts_read_ = 0;
  bool done_ = false;

  // The current part's scan state.
  uint64_t cur_id_ = 0;
  bool cur_open_ = false;
  size_t cur_n_ = 0;     // bytes known to be content, ready to hand out
  int64_t cur_total_ = 0;
  Error cur_err_;        // what follows those bytes: ErrEOF at the boundary, or a failure
  Error cur_read_err_;    // the source's failure while scanning
};

std::shared_ptr<Reader> NewReader(std::shared_ptr<platform::Reader> src, std::string boundary);

}  // namespace korvane::platform::multipart
