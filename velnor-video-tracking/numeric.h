#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace velnor::tracking {

// Conversions from floating point to integers that never meet an undefined
// case: NaN gives `ifNaN`, and values past the target range are clamped.
inline int64_t ClampToInt64(double v, int64_t ifNaN = 0) {
  if (std::isnan(v)) return ifNaN;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

inline int32_t ClampToInt32(double v, int32_t ifNaN = 0) {
  if (std::isnan(v)) return ifNaN;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Nearest integer, halves away from zero (std::round), then clamped.
inline int64_t RoundToInt64(double v, int64_t ifNaN = 0) { return ClampToInt64(std::round(v), ifNaN); }
inline int32_t RoundToInt32(double v, int32_t ifNaN = 0) { return ClampToInt32(std::round(v), ifNaN); }

}  // namespace velnor::tracking
