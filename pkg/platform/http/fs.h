// A read-only file-system view for the static file server, and the view over an embedded asset
// store given as two lookup functions.
//
// `FileSystem::Open` takes a cleaned, slash-separated path ("/css/style.css") and returns an
// open `File` or an error; IsNotExist tells "no such file" apart from other failures, and the
// file server answers only the former with 404. Views are shared between request threads: Open
// must be safe to call concurrently. A File belongs to the thread that opened it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::platform::http {

// Points in time of files; the Unix epoch (the default value) stands for "no time".
using Time = std::chrono::system_clock::time_point;

// The directory flag of FileInfo::Mode, beside the permission bits.
inline constexpr uint32_t kModeDir = 1u << 31;

struct FileInfo {
  std::string Name;  // last element of the path
  int64_t Size = 0;
  uint32_t Mode = 0;
  Time ModTime{};
  bool IsDir = false;
};

// Seek origins.
enum class Whence { Start, Current, End };

class File : public ReadCloser {
 public:
  virtual Result<FileInfo> Stat() = 0;
  // The new offset from the start. Seeking beyond the end is allowed (reads then give ErrEOF).
  virtual Result<int64_t> Seek(int64_t offset, Whence whence) = 0;
  // The next `count` directory entries, all remaining ones when count <= 0. With count > 0,
  // ErrEOF once no entries remain. A regular file fails with "not a directory".
  virtual Result<std::vector<FileInfo>> Readdir(int count) = 0;
  Error Close() override { return {}; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<std::unique_ptr<File>> Open(std::string_view name) = 0;
};

// The kind of "file does not exist".
extern const Error ErrNotExist;
// True for ErrNotExist and errors caused by it.
bool IsNotExist(const Error& err);

// The asset store's two lookups: a file's content by name, and a directory's entry names by
// name ("" is the root). Their errors must carry the words "not found" when the name does not
// exist; that is how the view tells a missing path from a failure.
using AssetFunc = std::function<Result<std::string>(const std::string& name)>;
using AssetDirFunc = std::function<Result<std::vector<std::string>>(const std::string& name)>;

// A view over an asset store. Open joins the path with `prefix`, cleans it and drops one
// leading "/"; a name that `asset` knows is a regular file (mode 0644, modification time
// `modTime`, seekable content); else a name that `assetDir` knows is a directory (mode 0644
// with the directory flag, size 0, no time) whose entries are flagged as directories when
// `assetDir` knows them too; else the path does not exist (IsNotExist) when the lookups said
// "not found", and their error otherwise. REQUIRES: both functions are safe to call from
// several threads at once.
std::shared_ptr<FileSystem> NewAssetFS(AssetFunc asset, AssetDirFunc assetDir, std::string prefix, Time modTime);

}  // namespace korvane::platform::http
