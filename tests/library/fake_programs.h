// Fake outside programs for tests: shell scripts written into a fresh directory that is put
// first on PATH for the test's duration, so that Command finds them by their bare names.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::testing {

class FakePrograms {
 public:
  FakePrograms() {
    char tmpl[] = "/tmp/korvane-fake-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    const char* old = std::getenv("PATH");
    hadPath_ = old != nullptr;
    oldPath_ = old ? old : "";
    // Only the fakes and the system tools: no real korvane program is found by accident.
    ::setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
  }
  ~FakePrograms() {
    if (hadPath_) {
      ::setenv("PATH", oldPath_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // Writes an executable script `name` whose body runs under /bin/sh.
  void Add(const std::string& name, const std::string& body) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // Writes a data file into the directory and returns its path.
  std::string File(const std::string& name, const std::string& content) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string oldPath_;
  bool hadPath_ = false;
};

}  // namespace korvane::testing
