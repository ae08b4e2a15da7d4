#include "pkg/platform/thread.h"

#include <limits.h>
#include <pthread.h>

#include <memory>

namespace korvane::platform {

namespace {

void* runThread(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

}  // namespace

Error StartDetachedThread(std::function<void()> fn, size_t stackBytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return ErrnoError("pthread_attr_init", "", rc);
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackBytes < minimum) stackBytes = minimum;
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto arg = std::make_unique<std::function<void()>>(std::move(fn));
  pthread_t t;
  int rc = pthread_create(&t, &attr, runThread, arg.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return ErrnoError("pthread_create", "", rc);
  arg.release();  // the thread owns it now
  return {};
}

}  // namespace korvane::platform
