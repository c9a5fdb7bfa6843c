#pragma once

#include <chrono>
#include <cstdlib>

namespace velnor::host {

// A period in milliseconds that a test sets through the named environment
// variable to run a host's timeline quickly; unset, empty, or anything but a
// positive number leaves the fallback, so no stray value can make a task spin.
inline std::chrono::milliseconds PeriodFromEnvironment(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || ms <= 0) return fallback;
  return std::chrono::milliseconds(ms);
}

}  // namespace velnor::host
