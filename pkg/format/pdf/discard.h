// Internal to the runners: reads and drops the rest of a child's output, so that the child
// never blocks on a full pipe while nobody reads it.
#pragma once

#include "pkg/platform/io.h"

namespace korvane::format::pdf {

inline void discard(platform::Reader& r) {
  char buf[platform::kCopyBufferSize];
  while (!r.Read(buf).err) {
  }
}

}  // namespace korvane::format::pdf
