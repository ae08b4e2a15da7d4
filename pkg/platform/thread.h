// Detached threads with a stack size of the caller's choice.
//
// std::thread gives every thread the process default (8 MiB of address space on Linux); a server
// with a thread per connection wants far less per idle connection.
#pragma once

#include <cstddef>
#include <functional>

#include "pkg/platform/error.h"

namespace korvane::platform {

// Runs fn on a new detached thread whose stack holds `stackBytes` (rounded up to the system's
// minimum). An error, and fn not run, when the thread cannot be made. fn must not throw.
Error StartDetachedThread(std::function<void()> fn, size_t stackBytes);

}  // namespace korvane::platform
