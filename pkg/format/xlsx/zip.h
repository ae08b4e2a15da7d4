// ZipWriter: a ZIP archive of Deflate-compressed entries, streamed through libarchive to a
// platform Writer as it is made. The output is never sought, so it may be a pipe; entry sizes
// travel in data descriptors after each entry's data.
//
// Compression runs on a thread of the ZipWriter's own, so that the caller produces the next
// piece of a part while the last one is compressed and written; at most kQueued pieces wait
// between the two. libarchive hands the archive out in blocks of kBlockSize bytes (64 KiB: with
// 4 KiB blocks, handing each block through the synchronous in-memory pipe cost a tenth of the
// run time of a large workbook). The first failure,
// of libarchive or of the Writer, is kept (a sticky error): later pieces are dropped and Close
// reports it. Every entry carries the same fixed timestamp, so equal contents give equal archives.
//
// The Writer must outlive the ZipWriter and is written from its thread only. The methods belong
// to one calling thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"

struct archive;

namespace korvane::format::xlsx {

class ZipWriter {
 public:
  static constexpr int kBlockSize = 64 * 1024;

  explicit ZipWriter(platform::Writer& out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry of unknown size; its data follow with Write.
  void BeginEntry(std::string_view name);
  // Queues a piece of the current entry's data; `data` comes back empty, with a recycled buffer's
  // capacity where there is one.
  void Write(std::string& data);
  // Ends the archive (the central directory), waits for the thread and reports the first failure.
  [[nodiscard]] platform::Error Close();

 private:
  friend struct ZipCallbacks;
  struct Piece {
    bool entry;  // true: start the entry `bytes` names; false: `bytes` are data
    std::string bytes;
  };
  static constexpr size_t kQueued = 8;

  void push(Piece p);
  void run();  // the compression thread
  void fail(const char* what);

  platform::Writer& out_;
  struct archive* a_ = nullptr;
  platform::Error err_;  // written by the compression thread; read after it has ended
  bool open_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Piece> queue_;
  std::vector<std::string> spare_;  // emptied buffers for reuse
  bool closing_ = false;
  bool joined_ = false;
  std::thread thread_;
};

}  // namespace korvane::format::xlsx
