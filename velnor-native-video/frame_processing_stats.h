#pragma once

#include <string>
#include <tuple>

#include "nativemessaging/json_record.h"

#include "velnor-core/clock.h"

namespace velnor::video {

class TrackingEngine;

// Statistics of one analysed frame, sent with its speed command.
struct FrameProcessingStats {
  double CurrentFPS = 0;                // "FPS": -1 when unknown or not finite
  double ProcessedDuration = 0;         // "FPT": ms from the worker taking the frame
  double ReceivedDuraton = 0;           // "FRPT": ms from the frame's arrival
  double OptFlowProcessedDuration = 0;  // "FOPFPT": mean optical-flow time, whole ms
  std::string TrackingMode;             // "FTM": "LowPower" or "Fast"
  std::string TrackingFGDepth;          // "FTFGD": foreground depth name

  bool operator==(const FrameProcessingStats&) const = default;

  static constexpr auto kJsonFields = std::make_tuple(
      json::Field("FPS", &FrameProcessingStats::CurrentFPS),
      json::Field("FPT", &FrameProcessingStats::ProcessedDuration),
      json::Field("FRPT", &FrameProcessingStats::ReceivedDuraton),
      json::Field("FOPFPT", &FrameProcessingStats::OptFlowProcessedDuration),
      json::Field("FTM", &FrameProcessingStats::TrackingMode),
      json::Field("FTFGD", &FrameProcessingStats::TrackingFGDepth));
};

// The statistics of a frame received at `received` and taken by the worker at
// `start` (a zero time means not recorded), measured at `now` from the given
// engine instance (may be null).
FrameProcessingStats BuildFrameProcessingStats(Clock::time_point received,
                                               Clock::time_point start, TrackingEngine* engine,
                                               Clock::time_point now);

}  // namespace velnor::video
