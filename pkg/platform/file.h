// Streams over operating-system file descriptors.
//
// A `File` owns its descriptor unless made with `owned = false` (the standard streams) and closes
// it on `Close` or destruction. Reads retry on EINTR; a read of 0 bytes is the end of the stream
// (ErrEOF). Writes loop until all bytes are written. Errors carry the operation and the file's
// name ("write /dev/stdout: broken pipe"). Descriptors this process opens are close-on-exec.
#pragma once

#include <memory>
#include <string>

#include "pkg/platform/io.h"

namespace korvane::platform {

class File : public ReadWriteCloser {
 public:
  File(int fd, std::string name, bool owned = true) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  IOResult Read(std::span<char> p) override;
  IOResult Write(std::string_view p) override;
  // A second Close reports "close NAME: file already closed".
  Error Close() override;

  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

// Opens a file (flags as for open(2); O_CLOEXEC is always added).
Result<std::shared_ptr<File>> OpenFile(const std::string& path, int flags, int mode = 0644);

// The process's standard streams (not owned: Close only marks them closed).
std::shared_ptr<File> Stdin();
std::shared_ptr<File> Stdout();
std::shared_ptr<File> Stderr();

}  // namespace korvane::platform
