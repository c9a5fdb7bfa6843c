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
#include "velnor-video-tracking/camera_movement.h"
#include "velnor-video-tracking/contour.h"
#include "velnor-video-tracking/direction_of_change.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// Histogram correlation a return swing must pass, by global speed 0 to 10.
inline constexpr std::array<double, 11> histogramMatchThresholds = {0.1,  0.1,  0.05, 0.05, 0.05, 0.02,
                                                                    0.02, 0.02, 0.02, 0.02, 0.02};
inline constexpr std::array<double, 11> histogramMatchThresholdsLowPower = {0.1,  0.1,   0.05, 0.05, 0.05, 0.02,
                                                                            0.005, 0,    0,    0,    0};
// Weights of CySpeedWindow, oldest first.
inline constexpr std::array<double, 5> cycleSpeedWeights = {1, 1, 3, 5, 5};

// "(x0,y0),(x1,y1)" of the contour's box.
std::string CreateUniqueIDForContour(const Contour& contour);

// Follows one moving region and turns its back-and-forth motion into a speed
// level 0 to 10. Fields marked "list copy" are set by the target list before
// every Update. A target is a Logger: its lines go to the list's logger with
// "[Target/<key>]: " in front.
class TrackingTarget : public Logger {
 public:
  TrackingTarget(int64_t sampleRate, Logger* logger, const tracking::Contour& contour, Clock& clock);
  ~TrackingTarget() override;
  TrackingTarget(const TrackingTarget&) = delete;
  TrackingTarget& operator=(const TrackingTarget&) = delete;

  tracking::Contour Contour;
  int32_t LastSpeed = 0;
  double LastMagnitude = 0;
  double LastAngle = 0;
  DirectionOfChange LastSpeedChange;
  int32_t LastGlobalSpeed = 0;  // list copy
  double Confidence = 0;
  double Cycles = 0;
  double CycleTimeout = 0;
  double BetweenCycleTimeout = 0;
  std::optional<Clock::time_point> LastCycleTime;
  double LastCycleDuration = 0;  // milliseconds
  double LastCycleMagnitude = 0;
  std::optional<Clock::time_point> NextCycleTime;
  double CycleLatePerc = 0;
  std::vector<double> CyAngleWindow;
  window::MovingWindow CyMagnitudeWindow{1000, 10};
  window::MovingWindow CySpeedWindow{500, 5};
  window::MovingWindow CyDurationWindow{500, 5};
  double CyAngleThreshold = 44;
  int64_t HasBeenInactiveFor = 0;
  int64_t SampleRate = 1;       // list copy
  double CurrentFPS = 17;       // list copy
  bool HighSensitivity = true;  // list copy
  cv::Mat Hist;                 // channel-2 histogram of the box when the first cycle began
  bool LowPowerMode = false;    // list copy

  // One analysed frame: `region` is the frame's view at Contour.Bounds,
  // `magnitude` and `angle` the full-size flow images (read only). The
  // frame-wide mean magnitude may be passed when the caller has it already
  // (it is the same for every target of a frame). A box that lies outside the
  // flow images (a frame of another size) is skipped.
  void Update(const cv::Mat& region, const cv::Mat& magnitude, const CameraPenalty& penalty, const cv::Mat& angle,
              std::optional<double> frameMeanMagnitude = std::nullopt);

  void BeginCycle(Clock::time_point now, double angle, double magnitude);
  void ContinueCycle(Clock::time_point now, double angle, double magnitude);
  void NextCycle(Clock::time_point now, double angle, double magnitude);

  cv::Mat CalculateHistogram(const cv::Mat& region) const;
  void UpdateHistogram(const cv::Mat& region);
  bool MatchHistogram(const cv::Mat& region, bool lowPower) const;
  // Releases Hist (when the pool drops the target, or the list closes).
  void ReleaseHistogram();

  const std::string& GetUniqueKey() const { return uniqueKey_; }
  bool HasCycle() const { return Cycles > 0; }
  bool HasCyclesActive() const { return Cycles >= 2; }
  bool CycleHasTimedOut() const { return CycleTimeout < 1; }
  double CycleTimeOutRatio() const;
  void ResetCycleTimeout() { CycleTimeout = 100; }
  double MinSamplesBetweenCycle() const;
  void ResetBetweenCycleSampleLimit() { BetweenCycleTimeout = MinSamplesBetweenCycle(); }
  bool CanCycle() const { return !(BetweenCycleTimeout > 0); }
  int64_t MagnitudeThreshold1() const;
  void ClearDirection() { CyAngleWindow.clear(); }
  void AppendDirection(double angle) { CyAngleWindow.push_back(angle); }
  void AccumulateMag(double m) { LastMagnitude += m; }
  // The next speed from the windowed speed o: up by at most one, down by at most two, at most 10.
  int32_t AdjustedSpeed(int32_t o) const;
  // Records the direction of change, counts confidence (n >= 2) and sets LastSpeed.
  void SetLastSpeed(int32_t n);

  // Logger
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override;
  bool ShouldLogTrace() const override;

 private:
  std::string uniqueKey_;
  Logger* logger_;
  Clock* clock_;
};

// A new target for the contour: the list passes its SampleRate, itself as
// the logger, and its clock.
std::shared_ptr<TrackingTarget> CreateTrackingTarget(int64_t sampleRate, Logger* logger, const Contour& contour,
                                                     Clock& clock = SystemClock());

}  // namespace velnor::tracking
