/*
 * Builds error values and answers questions about them. An Error passes requests on to the value
 * it holds and supplies "<nil>" or an empty Error when it holds none, so callers need no null
 * check. Matching against a target walks the causes and compares handles, which is why the
 * sentinels are single shared objects.
 */
#include "pkg/platform/error.h"

#include <cctype>
#include <cstring>

namespace korvane::platform {

Error ErrorValue::cause() const { return {}; }

std::string Error::message() const { return v_ ? v_->message() : "<nil>"; }
std::string_view Error::type_name() const { return v_ ? v_->type_name() : "<nil>"; }
Error Error::cause() const { return v_ ? v_->cause() : Error(); }

bool Error::Is(const Error& target) const {
  for (Error e = *this; e; e = e.cause()) {
    if (e == target) return true;
  }
  // The loop visits non-empty handles, so an empty target is decided here: it matches only an
  // Error that is itself empty.
  return !target && !*this;
}

namespace {

class TextError : public ErrorValue {
 public:
  explicit TextError(std::string m) : m_(std::move(m)) {}
  std::string message() const override { return m_; }
  std::string_view type_name() const override { return "*errors.errorString"; }

 private:
  std::string m_;
};

class WrappedError : public ErrorValue {
 public:
  WrappedError(std::string m, Error cause) : m_(std::move(m)), cause_(std::move(cause)) {}
  std::string message() const override { return m_; }
  std::string_view type_name() const override { return "*fmt.wrapError"; }
  Error cause() const override { return cause_; }

 private:
  std::string m_;
  Error cause_;
};

}  // namespace

Error NewError(std::string message) { return Error::Make<TextError>(std::move(message)); }
Error WrapError(std::string message, Error cause) {
  return Error::Make<WrappedError>(std::move(message), std::move(cause));
}

const Error ErrEOF = NewError("EOF");
const Error ErrUnexpectedEOF = NewError("unexpected EOF");

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU function may return a pointer to a constant string and leave buf untouched, so the
  // text is taken from s.
  const char* s = strerror_r(err, buf, sizeof buf);  // GNU variant
  std::string text = s ? s : "unknown error";
  // tolower is undefined for negative values, hence the cast to unsigned char.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string SyscallError::message() const {
  if (path_.empty()) return op_ + ": " + ErrnoText(errno_);
  return op_ + " " + path_ + ": " + ErrnoText(errno_);
}

Error ErrnoError(std::string op, std::string path, int err) {
  return Error::Make<SyscallError>(std::move(op), std::move(path), err);
}

}  // namespace korvane::platform
