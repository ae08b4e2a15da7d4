/*
 * Saves PATH in the constructor and puts it back in the destructor; scripts added in between are
 * found first.
 */
#include "tests/support/fake_programs.h"

#include <sys/stat.h>

#include <cstdlib>

namespace korvane::testing {

FakePrograms::FakePrograms() {
  const char* old = std::getenv("PATH");
  // Tells an unset PATH from an empty one, which old_path_ alone cannot.
  had_path_ = old != nullptr;
  old_path_ = old ? old : "";
  ::setenv("PATH", (dir_.Dir() + ":/usr/bin:/bin").c_str(), 1);
}

FakePrograms::~FakePrograms() {
  if (had_path_) {
    ::setenv("PATH", old_path_.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

void FakePrograms::Add(const std::string& name, const std::string& body) const {
  std::string path = dir_.File(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace korvane::testing
