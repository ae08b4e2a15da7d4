// The header map of MIME-style messages (HTTP requests and replies, multipart parts): keys
// case-insensitive and kept in canonical form, several values to a key, insertion order kept.
// A plain value type: copies are independent; no locking.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::platform::textproto {

// Keys are stored canonical: "content-type" as "Content-Type".
class MIMEHeader {
 public:
  // The first value of `key`, or "" when absent.
  std::string Get(std::string_view key) const;
  std::vector<std::string> Values(std::string_view key) const;
  bool Has(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  void Add(std::string_view key, std::string_view value);
  void Del(std::string_view key);
  // All fields, in order: (canonical key, value), one entry per value.
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// "content-type" -> "Content-Type". Only keys made of letters, digits and "-" are changed.
std::string CanonicalMIMEHeaderKey(std::string_view key);

}  // namespace korvane::platform::textproto
