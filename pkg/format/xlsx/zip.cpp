#include "pkg/format/xlsx/zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace korvane::format::xlsx {

// The fixed time of every entry: 2000-01-01 00:00:00 UTC.
constexpr time_t kEntryTime = 946684800;

struct ZipCallbacks {
  // After the first failure of the Writer the output is swallowed rather than refused: libarchive
  // leaks its Deflate state when a write fails inside an entry, so it is let to finish normally.
  static la_ssize_t write(struct archive*, void* self, const void* buf, size_t n) {
    auto* z = static_cast<ZipWriter*>(self);
    if (!z->err_) {
      auto r = z->out_.Write(std::string_view(static_cast<const char*>(buf), n));
      if (r.err) z->err_ = r.err;
    }
    return static_cast<la_ssize_t>(n);
  }
};

ZipWriter::ZipWriter(platform::Writer& out) : out_(out) {
  a_ = archive_write_new();
  if (a_ == nullptr) {
    err_ = platform::NewError("zip: cannot allocate the archive writer");
  } else if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
             archive_write_zip_set_compression_deflate(a_) != ARCHIVE_OK ||
             // Sizes are not known in advance; without "!zip64" libarchive would mark every entry
             // as Zip64, which some spreadsheet programs refuse.
             archive_write_set_options(a_, "zip:!zip64,zip:compression-level=1") != ARCHIVE_OK ||
             archive_write_set_bytes_per_block(a_, kBlockSize) != ARCHIVE_OK ||
             archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK) {
    fail("zip setup");
  }
  thread_ = std::thread([this] { run(); });
}

ZipWriter::~ZipWriter() {
  (void)Close();
  if (a_ != nullptr) archive_write_free(a_);
}

void ZipWriter::fail(const char* what) {
  if (err_) return;  // the Writer's own failure is the one to report
  const char* msg = a_ != nullptr ? archive_error_string(a_) : nullptr;
  err_ = platform::Errorf("{}: {}", what, msg != nullptr ? msg : "libarchive failure");
}

void ZipWriter::push(Piece p) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(p));
  cv_.notify_all();
}

void ZipWriter::BeginEntry(std::string_view name) { push({true, std::string(name)}); }

void ZipWriter::Write(std::string& data) {
  if (data.empty()) return;
  Piece p{false, std::move(data)};
  {
    std::lock_guard lock(mu_);
    if (!spare_.empty()) {
      data = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  data.clear();
  push(std::move(p));
}

void ZipWriter::run() {
  if (!err_ && archive_write_open2(a_, this, nullptr, &ZipCallbacks::write, nullptr, nullptr) != ARCHIVE_OK) {
    fail("zip open");
  }
  for (;;) {
    Piece p;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      p = std::move(queue_.front());
      queue_.pop_front();
      cv_.notify_all();
    }
    if (err_) continue;  // drain without work
    if (!p.entry) {
      if (archive_write_data(a_, p.bytes.data(), p.bytes.size()) < 0) fail("zip write");
      p.bytes.clear();
      std::lock_guard lock(mu_);
      if (spare_.size() < kQueued) spare_.push_back(std::move(p.bytes));
      continue;
    }
    if (open_ && archive_write_finish_entry(a_) != ARCHIVE_OK) {
      fail("zip finish entry");
      continue;
    }
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, p.bytes.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, kEntryTime, 0);
    int rc = archive_write_header(a_, e);
    archive_entry_free(e);
    if (rc != ARCHIVE_OK) {
      fail("zip header");
      continue;
    }
    open_ = true;
  }
  if (a_ == nullptr) return;
  // Also after a failure, so that libarchive releases what the open entry holds.
  if (open_ && archive_write_finish_entry(a_) != ARCHIVE_OK) fail("zip finish entry");
  if (archive_write_close(a_) != ARCHIVE_OK) fail("zip close");
}

platform::Error ZipWriter::Close() {
  if (!joined_) {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      cv_.notify_all();
    }
    thread_.join();
    joined_ = true;
  }
  return err_;
}

}  // namespace korvane::format::xlsx
