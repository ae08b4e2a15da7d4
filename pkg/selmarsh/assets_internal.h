// The asset store's records and tables, shared by assets.cpp, the source that the generator
// (pkg/selmarsh/gen/assetgen.cpp) writes at build time, and the store's tests. The rest of the
// service uses assets.h.
//
// The generated source defines one stored byte sequence per file (one gzip member, header
// 1f 8b 08 00 00 00 00 00 00 ff), one accessor per file, `_bindata` and `_bintree`, all constant
// and constant-initialised, so they are complete before any code of the program runs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pkg/platform/result.h"

namespace korvane::selmarsh {

// Mode and modification time of every stored file: 0644, 2023-01-16 16:53:35 UTC.
inline constexpr uint32_t kAssetMode = 0644;
inline constexpr int64_t kAssetModTime = 1673888015;

// The file information of one stored file.
struct bindataFileInfo {
  std::string name;  // the full asset name, "css/style.css"
  int64_t size = 0;  // the decompressed length
  uint32_t mode = 0;
  std::chrono::system_clock::time_point modTime;

  const std::string& Name() const { return name; }
  int64_t Size() const { return size; }
  uint32_t Mode() const { return mode; }
  std::chrono::system_clock::time_point ModTime() const { return modTime; }
  bool IsDir() const { return false; }
  std::nullptr_t Sys() const { return nullptr; }
};

// What an accessor returns: a new record on every call, owned by the caller.
struct asset {
  std::string bytes;  // the decompressed content
  bindataFileInfo info;
  std::array<uint8_t, 32> digest{};  // SHA-256 of `bytes`, fixed at build time
};

// An accessor: one function per stored file.
using bindataFunc = platform::Result<asset> (*)();

// One entry of `_bindata`. `data` is the stored gzip member, for checks of the store.
struct bindataEntry {
  std::string_view name;
  bindataFunc func;
  std::string_view data;
};

// A node of the directory tree: a file has its accessor and no children, a directory no
// accessor and its children, sorted by name.
struct bintree;
struct bintreeChild {
  std::string_view name;
  const bintree* node;
};
struct bintree {
  bindataFunc Func = nullptr;
  std::span<const bintreeChild> Children;

  // The child called `name`, or nullptr.
  const bintree* Child(std::string_view name) const;
};

// Asset name to accessor, sorted by name byte by byte (27 entries). Defined by the generated
// source.
extern const std::span<const bindataEntry> _bindata;
// The root of the directory tree. Defined by the generated source.
extern const bintree _bintree;

// Decompresses one stored file. Errors read "read NAME: CAUSE" with NAME in quotes (%q) and keep
// the gzip decoder's error as their cause.
platform::Result<std::string> bindataRead(std::string_view data, std::string_view name);

// The body of every accessor: bindataRead, then the record with the row's constants.
platform::Result<asset> newAsset(std::string_view data, std::string_view name, int64_t size,
                                 const std::array<uint8_t, 32>& digest);

// Asset over a given table (Asset uses `_bindata`).
platform::Result<std::string> assetIn(std::span<const bindataEntry> table, std::string_view name);

}  // namespace korvane::selmarsh
