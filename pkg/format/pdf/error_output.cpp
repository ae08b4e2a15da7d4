#include "pkg/format/pdf/error_output.h"

#include <algorithm>

namespace korvane::format::pdf {

platform::IOResult PrefixWriter::Write(std::string_view p) {
  size_t pass = static_cast<size_t>(std::min<uint64_t>(left_, p.size()));
  if (pass > 0) {
    platform::IOResult res = dst_->Write(p.substr(0, pass));
    if (res.err) return res;
    left_ -= pass;
    at_line_start_ = p[pass - 1] == '\n';
  }
  dropped_ += p.size() - pass;
  return {p.size(), {}};
}

TextWatch::TextWatch(std::vector<std::string_view> texts)
    : texts_(std::move(texts)), seen_(texts_.size(), false), unseen_(texts_.size()), keep_(0) {
  for (std::string_view t : texts_) keep_ = std::max(keep_, t.size() - 1);
}

platform::IOResult TextWatch::Write(std::string_view p) {
  if (unseen_ == 0) return {p.size(), {}};
  // A text that begins in the tail ends within the first keep_ bytes of p.
  std::string across = tail_;
  across.append(p.substr(0, std::min(p.size(), keep_)));
  for (size_t i = 0; i < texts_.size(); ++i) {
    if (seen_[i]) continue;
    if (across.find(texts_[i]) != std::string::npos || p.find(texts_[i]) != std::string_view::npos) {
      seen_[i] = true;
      --unseen_;
    }
  }
  if (p.size() >= keep_) {
    tail_.assign(p.substr(p.size() - keep_));
  } else {
    tail_.append(p);
    if (tail_.size() > keep_) tail_.erase(0, tail_.size() - keep_);
  }
  return {p.size(), {}};
}

}  // namespace korvane::format::pdf
