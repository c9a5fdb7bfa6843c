#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "velnor-core/clock.h"
#include "velnor-core/logger.h"
#include "velnor-video-tracking/contour.h"
#include "velnor-video-tracking/direction_of_change.h"
#include "velnor-video-tracking/object_tracker.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// Weights of CyDurationWindow, oldest first.
inline constexpr std::array<double, 5> precisionDurationWeights = {1, 1, 3, 5, 5};
// The precision speed factor: a cycle of this many milliseconds is level 10.
inline constexpr double precisionSpeedFactor = 350;

// A target of the second kind: an object tracker follows its region, and a
// cycle is counted each time the region's distance from an origin point turns
// round in the sense of the last recorded turn. Nothing in the programs makes
// one; whoever does sets the origin, the reference area and the tracker.
class PrecisionTrackingTarget : public Logger {
 public:
  // The windows' starting durations (3000 ms, level 1) fill CyDurationWindow,
  // whose weighted mean needs all five values.
  PrecisionTrackingTarget(const tracking::Contour& contour, cv::Point origin, std::unique_ptr<ObjectTracker> tracker,
                          Logger* logger, Clock& clock);
  PrecisionTrackingTarget(const PrecisionTrackingTarget&) = delete;
  PrecisionTrackingTarget& operator=(const PrecisionTrackingTarget&) = delete;

  tracking::Contour Contour;
  bool Enabled = false;
  cv::Point LastPointOfOrigin;
  int32_t LastSpeed = 0;
  double LastMagnitude = 0;  // not used by this kind
  double LastAngle = 0;      // not used by this kind
  DirectionOfChange LastSpeedChange;
  int32_t LastGlobalSpeed = 0;  // list copy
  double Confidence = 0;
  double Cycles = 0;
  std::optional<Clock::time_point> LastCycleTime;  // not used by this kind
  double LastCycleDuration = 0;                    // milliseconds
  double LastCycleMagnitude = 0;                   // not used by this kind
  std::vector<double> CyAngleWindow;               // not used by this kind
  window::MovingWindow CySpeedWindow{500, 5};
  window::MovingWindow CyDurationWindow{500, 5};
  double CyAngleThreshold = 0;  // not used by this kind
  window::MovingDistWindow MovingDistWindow{1000, 10};
  window::MovingDistWindow CyclePhaseWindow{1000, 10};
  // The box area (square pixels) a tracker result is measured against.
  double OriginalTargetArea = 0;
  std::unique_ptr<ObjectTracker> Tracker;
  bool IsInitialised = false;
  int64_t SampleRate = 1;         // list copy
  double CurrentFPS = 17;         // list copy
  bool HighSensitivity = false;   // list copy; not used further

  // One tracker step on the equalised grey picture: the first initialises the
  // tracker with the box; each later one moves the box to the tracker's result
  // (clipped to the picture). False when the result is refused (not found, an
  // area outside 0.75 to 1.75 times OriginalTargetArea, no usable reference
  // area, or a box wholly outside the picture): the caller then drops the
  // target and the tracker is closed.
  bool Track(const cv::Mat& image);

  // The per-frame update: the distance sample, the turning test and, on a
  // turn in the sense of the last recorded one, the cycle and its speed. It
  // reads neither the frame nor the penalty values.
  void Update(const cv::Mat& frame, int64_t penaltyTimeout, double penaltyAngle, double penaltyMagnitude);

  // 350 / d x 10, halves away from zero, at most 10; 0 for a duration that is
  // not above 0.
  static int32_t CalcSpeedFromCycleDuration(double durationMs);

  void SetLastSpeed(int32_t n);

  // Logger: lines pass as "[PrecisionTarget/<key>]: <text>" while the
  // logger's debug is on.
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override;
  bool ShouldLogTrace() const override;

  const std::string& GetUniqueKey() const { return uniqueKey_; }

 private:
  std::string uniqueKey_;
  Logger* logger_;
  Clock* clock_;
};

}  // namespace velnor::tracking
