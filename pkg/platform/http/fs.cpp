/*
 * Serves an asset store, given as two lookup functions, through the file-system interface.
 * AssetFS::Open turns a request path into a store name, asks for content first and for directory
 * children second, and hands the result to an AssetFile, which holds the data itself and needs no
 * further lookups. Missing names are recognised by the text of the store's error and wrapped
 * around ErrNotExist, which IsNotExist later finds. AssetFS keeps no state between calls, while an
 * AssetFile carries a read offset and a directory cursor.
 */
#include "pkg/platform/http/fs.h"

#include <algorithm>
#include <cstring>

#include "pkg/platform/path.h"

namespace korvane::platform::http {
namespace {

class NotExistError : public ErrorValue {
 public:
  std::string message() const override { return "file does not exist"; }
  std::string_view type_name() const override { return "*errors.errorString"; }
};

// A file of the asset view: its content, or a directory's entries.
class AssetFile : public File {
 public:
  AssetFile(FileInfo info, std::string content, std::vector<FileInfo> entries)
      : info_(std::move(info)), content_(std::move(content)), entries_(std::move(entries)) {}

  IOResult Read(std::span<char> p) override {
    if (info_.IsDir) return {0, Errorf("read {}: is a directory", info_.Name)};
    // The end check comes before the subtraction because Seek may have put pos_ past the end,
    // where the unsigned difference would wrap round.
    if (pos_ >= static_cast<int64_t>(content_.size())) return {0, ErrEOF};
    size_t n = std::min(p.size(), content_.size() - static_cast<size_t>(pos_));
    std::memcpy(p.data(), content_.data() + pos_, n);
    pos_ += static_cast<int64_t>(n);
    return {n, {}};
  }

  Result<FileInfo> Stat() override { return info_; }

  Result<int64_t> Seek(int64_t offset, Whence whence) override {
    int64_t base = whence == Whence::Start ? 0 : whence == Whence::Current ? pos_ : static_cast<int64_t>(content_.size());
    // A rejected seek leaves pos_ as it was.
    if (base + offset < 0) return NewError("seek: negative position");
    pos_ = base + offset;
    return pos_;
  }

  // next_ carries over between calls: with two entries, Readdir(1) gives the first, Readdir(5) the
  // second, and another Readdir(1) ErrEOF. With count <= 0 an exhausted directory gives an empty
  // list instead.
  Result<std::vector<FileInfo>> Readdir(int count) override {
    if (!info_.IsDir) return NewError("not a directory");
    size_t left = entries_.size() - next_;
    if (count > 0 && left == 0) return ErrEOF;
    size_t n = count > 0 ? std::min(left, static_cast<size_t>(count)) : left;
    std::vector<FileInfo> out(entries_.begin() + next_, entries_.begin() + next_ + n);
    next_ += n;
    return out;
  }

 private:
  FileInfo info_;
  std::string content_;
  std::vector<FileInfo> entries_;
  int64_t pos_ = 0;
  size_t next_ = 0;
};

// The match is case-sensitive, so a store error saying "Not Found" counts as a failure.
bool SaysNotFound(const Error& err) { return err.message().find("not found") != std::string::npos; }

class AssetFS : public FileSystem {
 public:
  AssetFS(AssetFunc asset, AssetDirFunc assetDir, std::string prefix, Time modTime)
      : asset_(std::move(asset)), asset_dir_(std::move(assetDir)), prefix_(std::move(prefix)), mod_time_(modTime) {}

  Result<std::unique_ptr<File>> Open(std::string_view path) override {
    std::string name = Join(prefix_, path);
    // Store names have no leading slash: "/css/style.css" becomes "css/style.css" and "/" becomes
    // "", the root.
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    auto content = asset_(name);
    if (content) {
      // The size is taken before the content is moved into the file.
      FileInfo info{std::string(PathBase(name)), static_cast<int64_t>(content->size()), 0644, mod_time_, false};
      return std::unique_ptr<File>(new AssetFile(std::move(info), std::move(*content), {}));
    }
    auto children = asset_dir_(name);
    if (!children) {
      // A file that exists but cannot be read is a failure, not a missing path.
      if (!SaysNotFound(content.error())) return content.error();
      Error err = children.error();
      // Keeps the store's message while making IsNotExist true.
      if (SaysNotFound(err)) return WrapError(err.message(), ErrNotExist);
      return err;
    }
    std::vector<FileInfo> entries;
    entries.reserve(children->size());
    for (const auto& child : *children) {
      // Costs one more directory lookup per child; an empty listing still counts as success, so
      // empty directories are flagged too.
      bool dir = static_cast<bool>(asset_dir_(name.empty() ? child : name + "/" + child));
      entries.push_back(FileInfo{child, 0, dir ? 0644 | kModeDir : 0644, Time{}, dir});
    }
    FileInfo info{std::string(PathBase(name)), 0, 0644 | kModeDir, Time{}, true};
    return std::unique_ptr<File>(new AssetFile(std::move(info), "", std::move(entries)));
  }

 private:
  // Go's path.Join: the non-empty elements joined by "/", cleaned; "" when both are empty.
  static std::string Join(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return CleanPath(b);
    if (b.empty()) return CleanPath(a);
    return CleanPath(std::string(a) + "/" + std::string(b));
  }

  AssetFunc asset_;
  AssetDirFunc asset_dir_;
  std::string prefix_;
  Time mod_time_;
};

}  // namespace

const Error ErrNotExist = Error::Make<NotExistError>();

bool IsNotExist(const Error& err) { return err.Is(ErrNotExist); }

std::shared_ptr<FileSystem> NewAssetFS(AssetFunc asset, AssetDirFunc assetDir, std::string prefix, Time modTime) {
  return std::make_shared<AssetFS>(std::move(asset), std::move(assetDir), std::move(prefix), modTime);
}

}  // namespace korvane::platform::http
