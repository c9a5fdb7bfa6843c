/*
 * Turns the foreground share into a depth class; a bound itself falls in the nearer class.
 */
#include "velnor-video-tracking/foreground_depth.h"

namespace velnor::tracking {

ForegroundDepth ClassifyForegroundRatio(ForegroundRatio r) {
  if (r < 0.1) return kDepthFar;
  if (r < 0.15) return kDepthMiddle;
  if (r < 0.25) return kDepthClose;
  return kDepthVeryClose;
}

}  // namespace velnor::tracking
