#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace velnor::bt {

// The number truncated toward zero and held within int64, so that a huge
// configured value cannot overflow the cast; none for NaN.
inline std::optional<int64_t> TruncatedInt64(double d) {
  if (std::isnan(d)) return std::nullopt;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact in a double
  if (d >= kLimit) return std::numeric_limits<int64_t>::max();
  if (d <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(d));
}

}  // namespace velnor::bt
