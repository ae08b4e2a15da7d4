/*
 * Reads and writes whole files as raw bytes, and reports a scratch directory's setup or write
 * failures as test failures.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace korvane::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // Flushing first makes a late write error, such as a full disk, show in the result.
  return static_cast<bool>(f.flush());
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-test-XXXXXX";
  // mkdtemp fills in the six X's within tmpl itself.
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << tmpl;
  dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // Taking an error_code keeps a failed removal from throwing in the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::File(const std::string& name, const std::string& content) const {
  std::string path = Path(name);
  EXPECT_TRUE(WriteFile(path, content)) << path;
  return path;
}

}  // namespace korvane::testing
