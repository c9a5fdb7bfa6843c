#pragma once

#include <cstdint>
#include <string>

namespace velnor::tracking {

// Share of foreground pixels in a mask.
using ForegroundRatio = double;

// Depth class of the foreground: how much of the picture the moving things fill.
using ForegroundDepth = int64_t;
inline constexpr ForegroundDepth kDepthVeryClose = 0;
inline constexpr ForegroundDepth kDepthClose = 1;
inline constexpr ForegroundDepth kDepthMiddle = 2;
inline constexpr ForegroundDepth kDepthFar = 3;

// 3 below 0.1, 2 below 0.15, 1 below 0.25, else 0.
ForegroundDepth ClassifyForegroundRatio(ForegroundRatio r);

// "Far", "Middle", "Close", "V.Close"; "Unknown" for any other value.
std::string ForegroundDepthName(ForegroundDepth d);

}  // namespace velnor::tracking
