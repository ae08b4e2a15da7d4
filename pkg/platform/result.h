// Result<T>: a value or an error (C++20 has no std::expected).
//
//   auto maybe_x = Parse(text);
//   if (!maybe_x) return maybe_x.error();
//   use(*maybe_x);
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "pkg/platform/error.h"

namespace korvane::platform {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // REQUIRES: err is set.
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) { assert(std::get<1>(v_)); }

  explicit operator bool() const { return v_.index() == 0; }
  bool ok() const { return v_.index() == 0; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; empty when the result holds a value.
  Error error() const { return v_.index() == 1 ? std::get<1>(v_) : Error(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace korvane::platform
