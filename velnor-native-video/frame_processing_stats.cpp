/*
 * Turns two timestamps and the engine's own readings into the statistics record of one frame,
 * replacing readings that are not finite with fixed numbers.
 */
#include "velnor-native-video/frame_processing_stats.h"

#include <chrono>
#include <cmath>

#include "velnor-native-video/tracking_engine.h"
#include "velnor-video-tracking/foreground_depth.h"

namespace velnor::video {

namespace {

// The cast cuts toward zero, so 41999 microseconds give 41. A zero start time gives 0 instead of
// the whole span since the clock's epoch.
double WholeMillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  if (from == Clock::time_point{}) return 0;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

FrameProcessingStats BuildFrameProcessingStats(Clock::time_point received,
                                               Clock::time_point start, TrackingEngine* engine,
                                               Clock::time_point now) {
  FrameProcessingStats stats;
  stats.ProcessedDuration = WholeMillisecondsBetween(start, now);
  stats.ReceivedDuraton = WholeMillisecondsBetween(received, now);
  stats.CurrentFPS = -1;
  stats.TrackingMode = "Fast";
  // Without an engine the rate stays -1, the mode "Fast", the flow time 0 and the depth name
  // empty.
  if (engine == nullptr) return stats;

  // A non-finite rate would make the whole command fail to encode.
  double fps = engine->CalculateFPS();
  stats.CurrentFPS = std::isfinite(fps) ? fps : -1;
  double flow = engine->AverageRecentOptFlowProcessDuration();
  // Unlike the rate, an unmeasured flow time becomes 0, not -1; 12.9 becomes 12.
  stats.OptFlowProcessedDuration = std::isfinite(flow) ? std::trunc(flow) : 0;
  stats.TrackingMode = engine->LowPowerMode() ? "LowPower" : "Fast";
  stats.TrackingFGDepth = tracking::ForegroundDepthName(engine->LastFGDepth());
  return stats;
}

}  // namespace velnor::video
