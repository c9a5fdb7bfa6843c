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

// "Far", "Middle", "Close", "V.Close"; empty for any other value (the
// frame statistics report it so). Inline, so that the video host's
// statistics share it without linking the engine.
inline std::string ForegroundDepthName(ForegroundDepth d) {
  switch (d) {
    case kDepthFar: return "Far";
    case kDepthMiddle: return "Middle";
    case kDepthClose: return "Close";
    case kDepthVeryClose: return "V.Close";
    default: return "";
  }
}

}  // namespace velnor::tracking
