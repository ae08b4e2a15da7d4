// Internal to the HTTP/2 server: the threads that run stream handlers.
//
// Every running handler has a thread of its own, as over HTTP/1.1; threads are kept for the next
// stream once their handler has returned, since making one per request would cost more than
// many a request. A job goes to an idle thread when there is one and to a new thread otherwise.
// Each connection has a pool of its own, so connections do not contend for one lock. A thread
// idle for kIdleExit ends, at most kMaxIdle idle threads are kept, and once the connection has
// ended (Close) idle threads end at once, so an idle server holds none beyond a short while.
// Threads have the stack of a connection's thread.
//
// Threads: Run and Close may be called from any thread. Pool threads hold the pool by shared_ptr.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "pkg/platform/error.h"

namespace korvane::platform::http2 {

inline constexpr std::chrono::seconds kIdleExit{2};
inline constexpr size_t kMaxIdle = 32;

class Workers : public std::enable_shared_from_this<Workers> {
 public:
  // Runs `job` on a pool thread. An error, and the job dropped, when no thread could be made.
  // REQUIRES: job does not throw.
  [[nodiscard]] platform::Error Run(std::function<void()> job);
  // No more jobs come: idle threads end, busy ones end after their job.
  void Close();

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<std::function<void()>>> jobs_;
  size_t idle_ = 0;  // threads waiting for a job
  bool closed_ = false;
};

}  // namespace korvane::platform::http2
