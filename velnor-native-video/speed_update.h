#pragma once

#include <optional>
#include <string>

#include "velnor-core/clock.h"
#include "velnor-native-video/frame_processing_stats.h"

namespace velnor::video {

// A speed found for a frame (or a pause), on its way to the extension.
struct SpeedUpdate {
  double CurrentSpeed = 0;  // -1 (no speed found), 0, or 1 to 10
  // Changed only under the service's state lock, and only on the current
  // record; read under the same lock.
  std::string CurrentSourceVideoID;
  Clock::time_point FrameReceived{};
  std::optional<video::FrameProcessingStats> FrameProcessingStats;
};

}  // namespace velnor::video
