// Query strings and path escapes (Go's net/url ParseQuery, QueryUnescape and PathUnescape).
//
// The raw query is split at every "&"; a piece that contains ";" is dropped; an empty piece is
// skipped; a piece is split at its first "=" into key and value (without "=" the value is
// empty); both are percent-decoded with "+" read as a blank; a piece with a malformed escape
// is dropped. The values of a key keep their order. Dropped pieces are reported by the first
// error only; the pieces that parse are kept in any case.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/error.h"
#include "pkg/platform/result.h"

namespace korvane::platform::url {

class Values {
 public:
  // The first value of key, "" when absent.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return m_.count(key) != 0; }
  const std::vector<std::string>* Find(const std::string& key) const;
  void Add(std::string key, std::string value) { m_[std::move(key)].push_back(std::move(value)); }
  size_t size() const { return m_.size(); }

 private:
  std::map<std::string, std::vector<std::string>> m_;
};

struct ParsedQuery {
  Values values;
  Error err;  // the first dropped piece's reason, empty when none
};

ParsedQuery ParseQuery(std::string_view query);

// Percent-decoding with "+" as a blank. Fails with `invalid URL escape "%zz"` for a "%" not
// followed by two hexadecimal digits.
Result<std::string> QueryUnescape(std::string_view s);
// Percent-decoding of a path: "+" stays "+". Fails as QueryUnescape does.
Result<std::string> PathUnescape(std::string_view s);

}  // namespace korvane::platform::url
