// TypedEvents: the table events of a markup stream, read and typed ahead on threads of their own.
//
// Two threads feed the conversion thread: one runs the tokenizer, the other does for each Cell
// event the work that depends only on the cell's text: cell typing (setCellValue, then tabs
// replaced by blanks), the width and the line count. The conversion thread takes the events in
// markup order, in batches, and does the rest, so reading, typing and building the workbook
// overlap. Reading ends at the tokenizer's first error or end-of-input indication, which is not
// passed on as an event: the last event is followed by the end of the sequence, and Err() then
// tells why it ended.
//
// `in` must outlive the TypedEvents; the destructor waits for both threads, which read on until
// the markup ends. Next belongs to one thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pkg/format/table/tokenizer.h"
#include "pkg/format/xlsx/workbook.h"
#include "pkg/platform/io.h"

namespace korvane::format::xlsx {

struct TypedEvent {
  table::Token token;
  Cell cell;           // the typed cell, for a Cell event
  double width = 0;    // calculateWidth of the content, for a Cell event of Width 1 or less
  int64_t lines = 0;   // calculateHeight of the content
};
using EventBatch = std::vector<TypedEvent>;

// A bounded queue of batches between two threads; an empty batch marks the end. Emptied batches
// travel back for reuse, so their strings keep their buffers.
class BatchQueue {
 public:
  void Push(EventBatch b);
  EventBatch Pop();
  void Recycle(EventBatch b);
  EventBatch Spare();

 private:
  static constexpr size_t kQueued = 4;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<EventBatch> ready_;
  std::vector<EventBatch> spare_;
};

class TypedEvents {
 public:
  explicit TypedEvents(platform::Reader& in);
  ~TypedEvents();
  TypedEvents(const TypedEvents&) = delete;
  TypedEvents& operator=(const TypedEvents&) = delete;

  // The next batch of events in order; empty once the markup has ended. The batch stays valid
  // until the next call.
  const EventBatch& Next();
  // Once Next has returned the end: ErrEOF after the end tag of the document, else the
  // tokenizer's error that ended the reading.
  const platform::Error& Err() const { return err_; }

 private:
  static constexpr size_t kBatch = 4096;

  void read(platform::Reader& in);
  void type();

  BatchQueue read_, typed_;
  EventBatch current_;
  bool ended_ = false;
  platform::Error err_;  // written by the reading thread before it queues the end
  std::thread reader_, typer_;
};

}  // namespace korvane::format::xlsx
