#include "pkg/format/xlsx/events.h"

#include <algorithm>

#include "pkg/format/xlsx/format.h"
#include "pkg/format/xlsx/xlsx.h"

namespace korvane::format::xlsx {

void BatchQueue::Push(EventBatch b) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return ready_.size() < kQueued; });
  ready_.push_back(std::move(b));
  cv_.notify_all();
}

EventBatch BatchQueue::Pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !ready_.empty(); });
  EventBatch b = std::move(ready_.front());
  ready_.pop_front();
  cv_.notify_all();
  return b;
}

void BatchQueue::Recycle(EventBatch b) {
  std::lock_guard lock(mu_);
  if (spare_.size() < kQueued + 2) spare_.push_back(std::move(b));
}

EventBatch BatchQueue::Spare() {
  std::lock_guard lock(mu_);
  if (spare_.empty()) return {};
  EventBatch b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

TypedEvents::TypedEvents(platform::Reader& in) {
  reader_ = std::thread([this, &in] { read(in); });
  typer_ = std::thread([this] { type(); });
}

TypedEvents::~TypedEvents() {
  // Take (and drop) what is left, so that threads waiting for room can finish.
  while (!Next().empty()) {
  }
  typer_.join();
  reader_.join();
}

void TypedEvents::read(platform::Reader& in) {
  auto tokenizer = table::NewTokenizer(in);
  for (bool end = false; !end;) {
    EventBatch batch = read_.Spare();
    size_t n = 0;
    while (n < kBatch) {
      auto [token, err] = tokenizer->Next();
      if (err) {
        err_ = std::move(err);
        end = true;
        break;
      }
      if (batch.size() <= n) batch.emplace_back();
      batch[n++].token = std::move(token);
    }
    batch.resize(n);
    if (n > 0) read_.Push(std::move(batch));
  }
  read_.Push({});
}

void TypedEvents::type() {
  for (;;) {
    EventBatch batch = read_.Pop();
    if (batch.empty()) break;
    for (TypedEvent& e : batch) {
      auto* c = std::get_if<table::Cell>(&e.token);
      if (c == nullptr) continue;
      setCellValue(e.cell, c->Content);
      if (e.cell.Type == CellType::String) std::replace(e.cell.Value.begin(), e.cell.Value.end(), '\t', ' ');
      e.width = c->Width <= 1 ? calculateWidth(c->Content) : 0;
      e.lines = calculateHeight(c->Content);
    }
    typed_.Push(std::move(batch));
  }
  typed_.Push({});
}

const EventBatch& TypedEvents::Next() {
  if (!current_.empty()) read_.Recycle(std::move(current_));
  current_.clear();
  if (!ended_) {
    current_ = typed_.Pop();
    ended_ = current_.empty();
  }
  return current_;
}

}  // namespace korvane::format::xlsx
