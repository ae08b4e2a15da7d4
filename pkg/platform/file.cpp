/*
 * Reads and writes a POSIX descriptor through the stream interfaces, retrying reads, writes and
 * opens that a signal interrupted. A negative descriptor marks a closed File, on which further
 * operations return an error. The standard streams are shared objects that do not own their
 * descriptors.
 */
#include "pkg/platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::platform {

File::~File() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

IOResult File::Read(std::span<char> p) {
  if (fd_ < 0) return {0, Errorf("read {}: file already closed", name_)};
  // read returns 0 for an empty buffer, which would look like the end of the file below.
  if (p.empty()) return {0, {}};
  for (;;) {
    ssize_t n = ::read(fd_, p.data(), p.size());
    if (n > 0) return {static_cast<size_t>(n), {}};
    if (n == 0) return {0, ErrEOF};
    if (errno == EINTR) continue;
    return {0, ErrnoError("read", name_, errno)};
  }
}

IOResult File::Write(std::string_view p) {
  if (fd_ < 0) return {0, Errorf("write {}: file already closed", name_)};
  size_t done = 0;
  while (done < p.size()) {
    ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n >= 0) {
      // After a short write, say 4 of 10 bytes, the next call continues at offset 4.
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    return {done, ErrnoError("write", name_, errno)};
  }
  return {done, {}};
}

Error File::Close() {
  if (fd_ < 0) return Errorf("close {}: file already closed", name_);
  int fd = fd_;
  // Cleared before closing, so that neither a second Close nor the destructor closes a number that
  // has since been reused.
  fd_ = -1;
  if (!owned_) return {};
  // Linux releases the descriptor even when close is interrupted, so EINTR counts as success and
  // is not retried.
  if (::close(fd) != 0 && errno != EINTR) return ErrnoError("close", name_, errno);
  return {};
}

Result<std::shared_ptr<File>> OpenFile(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoError("open", path, errno);
  return std::make_shared<File>(fd, path);
}

std::shared_ptr<File> Stdin() {
  static auto f = std::make_shared<File>(0, "/dev/stdin", false);
  return f;
}
std::shared_ptr<File> Stdout() {
  static auto f = std::make_shared<File>(1, "/dev/stdout", false);
  return f;
}
std::shared_ptr<File> Stderr() {
  static auto f = std::make_shared<File>(2, "/dev/stderr", false);
  return f;
}

}  // namespace korvane::platform
