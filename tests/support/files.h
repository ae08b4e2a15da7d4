// Files for tests: whole-file reading and writing, and a scratch directory of one's own.
#pragma once

#include <string>

namespace korvane::testing {

// The whole content of the file at `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `content` to `path` (created or truncated); false when that fails.
bool WriteFile(const std::string& path, const std::string& content);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the ScratchDir
// goes. Test cases may run in parallel processes: each gets a name of its own.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Dir() const { return dir_; }
  // The path of `name` inside the directory.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes the file `name` with `content` and returns its path.
  std::string File(const std::string& name, const std::string& content) const;

 private:
  std::string dir_;
};

}  // namespace korvane::testing
