// OpenSSL failures as platform errors: the one place that reads OpenSSL's per-thread error queue.
#pragma once

#include <string_view>

#include "pkg/platform/error.h"

namespace korvane::platform::tls {

// The reason of the oldest entry in this thread's OpenSSL error queue ("wrong version number"),
// or `fallback` when the queue is empty; the queue is cleared.
std::string OpenSSLReason(std::string_view fallback);

// "context: reason" as an error, from the error queue (which is cleared).
Error OpenSSLError(std::string_view context);

}  // namespace korvane::platform::tls
