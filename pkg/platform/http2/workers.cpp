#include "pkg/platform/http2/workers.h"

#include <algorithm>

#include "pkg/platform/http/server.h"
#include "pkg/platform/thread.h"

namespace korvane::platform::http2 {

void Workers::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

platform::Error Workers::Run(std::function<void()> job) {
  auto j = std::make_shared<std::function<void()>>(std::move(job));
  bool idle;
  {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(j);
    // Idle threads that have not taken a job yet are still counted: enough of them for every
    // queued job means one will take this one.
    idle = idle_ >= jobs_.size();
  }
  if (idle) {
    // Outside the lock, so the woken thread does not wait for it at once.
    cv_.notify_one();
    return {};
  }
  platform::Error err = StartDetachedThread([self = shared_from_this()] { self->Loop(); }, http::kConnThreadStackSize);
  if (err) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = std::find(jobs_.begin(), jobs_.end(), j); it != jobs_.end()) {
      jobs_.erase(it);
      return err;
    }
    // Another thread has taken it after all.
  }
  return {};
}

void Workers::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (closed_ || idle_ >= kMaxIdle) return;
      ++idle_;
      bool got = cv_.wait_for(lock, kIdleExit, [&] { return !jobs_.empty() || closed_; });
      --idle_;
      if (!got || jobs_.empty()) return;
    }
    std::shared_ptr<std::function<void()>> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    (*job)();
    job.reset();  // the job's captures go before the thread waits again
    lock.lock();
  }
}

}  // namespace korvane::platform::http2
