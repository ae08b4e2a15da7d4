#include "pkg/platform/http2/stream.h"

#include <poll.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace korvane::platform::http2 {
namespace {

TEST(ConnSharedTest, NoWakeUpIsLost) {
  // Handler threads notify while the connection's thread takes: whenever something is queued,
  // the eventfd must be readable, or the connection's thread would sleep in poll for ever.
  ConnShared sh;
  std::vector<std::shared_ptr<Stream>> streams;
  for (int i = 0; i < 4; ++i) streams.push_back(std::make_shared<Stream>(2 * i + 1));
  std::atomic<bool> stop{false};
  std::vector<std::thread> notifiers;
  for (auto& st : streams) {
    notifiers.emplace_back([&sh, st, &stop] {
      while (!stop.load()) {
        std::lock_guard<std::mutex> lock(sh.mu);
        sh.NotifyLocked(st);
      }
    });
  }
  int lost = 0;
  for (int i = 0; i < 20000 && lost == 0; ++i) {
    pollfd pfd{sh.EventFd(), POLLIN, 0};
    if (::poll(&pfd, 1, 2000) == 0) ++lost;
    (void)sh.Take();
  }
  stop = true;
  for (auto& t : notifiers) t.join();
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace korvane::platform::http2
