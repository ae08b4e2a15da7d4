// Fake outside programs for tests: shell scripts written into a fresh directory that is put
// first on PATH for the scope of a FakePrograms, so that programs started by their bare names
// (korvane-html, leafpress, xlsxforge) are the fakes.
// REQUIRES: one FakePrograms at a time, and no other thread reading PATH while one is made or
// ends (it changes this process's environment).
#pragma once

#include <string>

#include "tests/support/files.h"

namespace korvane::testing {

class FakePrograms {
 public:
  // PATH becomes the fakes' directory, /usr/bin and /bin: no real korvane program is found by
  // accident.
  FakePrograms();
  // PATH is restored (or unset again); the directory is removed.
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // Writes an executable script `name` whose body runs under /bin/sh.
  void Add(const std::string& name, const std::string& body) const;
  // Writes a data file into the directory and returns its path.
  std::string File(const std::string& name, const std::string& content) const { return dir_.File(name, content); }
  const std::string& Dir() const { return dir_.Dir(); }

 private:
  ScratchDir dir_;
  std::string old_path_;
  bool had_path_ = false;
};

}  // namespace korvane::testing
