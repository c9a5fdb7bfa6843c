#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <opencv2/core/mat.hpp>

#include "velnor-core/logger.h"

namespace velnor::video {

// What the video host needs from one instance of the motion tracking engine.
// Only the frame-analysis worker calls Update; the statistics are read on the
// same worker, so an instance needs no locking of its own for them.
class TrackingEngine {
 public:
  virtual ~TrackingEngine() = default;
  // Analyses one BGR frame; an empty frame is refused by the engine. May throw
  // what OpenCV throws.
  virtual void Update(cv::Mat& frame) = 0;
  // The elected speed: the weighted mean of the recent maximum speeds while
  // tracking is enabled, 0 otherwise.
  virtual int32_t MaxSpeed() = 0;
  // Retires the instance: it refuses frames from now on and closes as soon as
  // no update runs on it. Safe from any task.
  virtual void CloseWhenPossible() = 0;

  // Statistics; NaN where there is nothing to measure yet.
  virtual double CalculateFPS() = 0;
  virtual double AverageRecentOptFlowProcessDuration() = 0;
  virtual bool LowPowerMode() = 0;
  virtual int64_t LastFGDepth() = 0;
};

// How the host sets up every new instance.
struct TrackingEngineSettings {
  Logger* logger = nullptr;
  bool enableDebugFrame = false;
  bool debug = false;
  bool trace = false;
};

using TrackingEngineFactory =
    std::function<std::shared_ptr<TrackingEngine>(const TrackingEngineSettings&)>;

}  // namespace velnor::video
