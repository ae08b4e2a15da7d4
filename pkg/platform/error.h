// Errors as values.
//
// `Error` is a cheap, copyable handle to an immutable error value; an empty handle means "no
// error". Every error has a message, a type name (what "%T" prints) and optionally a cause (what
// "%w" keeps). Error kinds are C++ classes derived from `ErrorValue`; callers ask for a kind with
// `Is<Kind>()` / `As<Kind>()`, or compare with a sentinel such as `ErrEOF` (identity, not text).
//
// Thread safety: an Error and the value it refers to may be shared freely between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace korvane::platform {

class Error;

// Base of every error kind. Implementations are immutable after construction.
class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  virtual std::string message() const = 0;
  // The type name that "%T" prints, e.g. "*errors.errorString".
  virtual std::string_view type_name() const = 0;
  virtual Error cause() const;
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorValue> v) : v_(std::move(v)) {}

  // Make a value of kind E (derived from ErrorValue).
  template <class E, class... Args>
  static Error Make(Args&&... args) {
    return Error(std::make_shared<const E>(std::forward<Args>(args)...));
  }

  explicit operator bool() const { return v_ != nullptr; }
  // The message; "<nil>" for no error, as Go prints a nil error.
  std::string message() const;
  std::string_view type_name() const;
  Error cause() const;

  // True when this error or one of its causes is of kind E.
  template <class E>
  bool Is() const {
    return As<E>() != nullptr;
  }
  // The first value of kind E in the cause chain, or nullptr.
  template <class E>
  const E* As() const;
  // True when this error or one of its causes is the very value `target` refers to.
  bool Is(const Error& target) const;

  // Identity: two handles are equal when they refer to the same value.
  bool operator==(const Error& o) const { return v_ == o.v_; }

  const ErrorValue* get() const { return v_.get(); }

 private:
  std::shared_ptr<const ErrorValue> v_;
};

// A plain error with a fixed text (Go's errors.New).
Error NewError(std::string message);
// An error whose text is `message` and whose cause is `cause` (Go's fmt.Errorf with "%w").
Error WrapError(std::string message, Error cause);

// fmt.Errorf for texts without a kept cause: Errorf("read %s", name).
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return NewError(fmt::format(f, std::forward<Args>(args)...));
}

// The sentinel of a stream's end ("EOF") and of a stream that ended too early ("unexpected EOF").
extern const Error ErrEOF;
extern const Error ErrUnexpectedEOF;

// An operating-system failure: "op path: text" (or "op: text" without a path), where text is the
// lower-case system message of errno ("no such file or directory").
class SyscallError : public ErrorValue {
 public:
  SyscallError(std::string op, std::string path, int err) : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string message() const override;
  std::string_view type_name() const override { return "*fs.PathError"; }
  int Errno() const { return errno_; }

 private:
  std::string op_, path_;
  int errno_;
};
Error ErrnoError(std::string op, std::string path, int err);
// The lower-case system message of errno, as Go's syscall.Errno prints it.
std::string ErrnoText(int err);

template <class E>
const E* Error::As() const {
  for (Error e = *this; e; e = e.cause()) {
    if (auto* p = dynamic_cast<const E*>(e.get())) return p;
  }
  return nullptr;
}

}  // namespace korvane::platform

template <>
struct fmt::formatter<korvane::platform::Error> : fmt::formatter<std::string> {
  auto format(const korvane::platform::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.message(), ctx);
  }
};
