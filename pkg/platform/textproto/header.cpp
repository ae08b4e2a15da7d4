#include "pkg/platform/textproto/header.h"

#include <algorithm>
#include <cctype>

namespace korvane::platform::textproto {

std::string CanonicalMIMEHeaderKey(std::string_view key) {
  std::string out(key);
  // Only tokens made of letters, digits and '-' are canonicalised, as mature servers do.
  for (char c : out) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::string MIMEHeader::Get(std::string_view key) const {
  std::string k = CanonicalMIMEHeaderKey(key);
  for (const auto& [fk, fv] : fields_) {
    if (fk == k) return fv;
  }
  return "";
}

std::vector<std::string> MIMEHeader::Values(std::string_view key) const {
  std::string k = CanonicalMIMEHeaderKey(key);
  std::vector<std::string> out;
  for (const auto& [fk, fv] : fields_) {
    if (fk == k) out.push_back(fv);
  }
  return out;
}

bool MIMEHeader::Has(std::string_view key) const {
  std::string k = CanonicalMIMEHeaderKey(key);
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; });
}

void MIMEHeader::Set(std::string_view key, std::string_view value) {
  std::string k = CanonicalMIMEHeaderKey(key);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; });
  if (it == fields_.end()) {
    fields_.emplace_back(std::move(k), std::string(value));
    return;
  }
  it->second = std::string(value);
  fields_.erase(std::remove_if(std::next(it), fields_.end(), [&](const auto& f) { return f.first == k; }),
                fields_.end());
}

void MIMEHeader::Add(std::string_view key, std::string_view value) {
  fields_.emplace_back(CanonicalMIMEHeaderKey(key), std::string(value));
}

void MIMEHeader::Del(std::string_view key) {
  std::string k = CanonicalMIMEHeaderKey(key);
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == k; }),
                fields_.end());
}

}  // namespace korvane::platform::textproto
