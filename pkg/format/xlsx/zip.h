// ZipWriter: a ZIP archive of Deflate-compressed entries, streamed through libarchive to a
// platform Writer as it is made. The output is never sought, so it may be a pipe; entry sizes
// travel in data descriptors after each entry's data.
//
// libarchive hands the archive out in blocks of 4096 bytes. The first failure, of libarchive or of
// the Writer, is kept (a sticky error): later calls do nothing and Close reports it. Every entry
// carries the same fixed timestamp, so equal contents give equal archives.
//
// The Writer must outlive the ZipWriter. Belongs to one thread.
#pragma once

#include <string_view>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"

struct archive;

namespace korvane::format::xlsx {

class ZipWriter {
 public:
  explicit ZipWriter(platform::Writer& out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry of unknown size; its data follow with Write.
  void BeginEntry(std::string_view name);
  void Write(std::string_view data);
  // Ends the archive (the central directory) and reports the first failure.
  [[nodiscard]] platform::Error Close();
  const platform::Error& err() const { return err_; }

 private:
  friend struct ZipCallbacks;
  void fail(const char* what);

  platform::Writer& out_;
  struct archive* a_ = nullptr;
  platform::Error err_;
  bool open_ = false;
  bool closed_ = false;
};

}  // namespace korvane::format::xlsx
