#include "pkg/format/xlsx/events.h"

#include <algorithm>

#include "pkg/format/xlsx/format.h"
#include "pkg/format/xlsx/xlsx.h"

namespace korvane::format::xlsx {

TypedEvents::TypedEvents(platform::Reader& in) {
  thread_ = std::thread([this, &in] { run(in); });
}

TypedEvents::~TypedEvents() {
  // Take (and drop) what is left, so that a thread waiting for room can finish.
  while (!Next().empty()) {
  }
  thread_.join();
}

void TypedEvents::run(platform::Reader& in) {
  auto tokenizer = table::NewTokenizer(in);
  std::vector<TypedEvent> batch;
  bool end = false;
  while (!end) {
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    size_t n = 0;
    while (n < kBatch) {
      auto [token, err] = tokenizer->Next();
      if (err) {
        end = true;
        break;
      }
      if (batch.size() <= n) batch.emplace_back();
      TypedEvent& e = batch[n++];
      e.token = std::move(token);
      if (auto* c = std::get_if<table::Cell>(&e.token)) {
        setCellValue(e.cell, c->Content);
        if (e.cell.Type == CellType::String) std::replace(e.cell.Value.begin(), e.cell.Value.end(), '\t', ' ');
        e.width = c->Width <= 1 ? calculateWidth(c->Content) : 0;
        e.lines = calculateHeight(c->Content);
      }
    }
    batch.resize(n);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return ready_.size() < kQueued; });
    if (n > 0) ready_.push_back(std::move(batch));
    batch.clear();
    if (end) ended_ = true;
    cv_.notify_all();
  }
}

std::vector<TypedEvent>& TypedEvents::Next() {
  std::unique_lock lock(mu_);
  if (!current_.empty() || current_.capacity() > 0) spare_.push_back(std::move(current_));
  current_.clear();
  cv_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (!ready_.empty()) {
    current_ = std::move(ready_.front());
    ready_.pop_front();
    cv_.notify_all();
  }
  return current_;
}

}  // namespace korvane::format::xlsx
