#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "velnor-core/logger.h"
#include "velnor-video-tracking/angles.h"
#include "velnor-video-tracking/rectangle.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// The camera-movement penalty: armed while Timeout is above 0.
struct CameraPenalty {
  double Angle = 0;      // mean flow direction of the reference rectangles, degrees
  double Magnitude = 0;  // mean peak flow length, halved along the primary group's axis
  int64_t Timeout = 0;   // analysed frames for which it stays armed
  bool Armed() const { return Timeout > 0 && Magnitude > 0; }
};

struct MoveFocusScale {
  int ox = 0;
  int oy = 0;
  double sx = 0;
  double sy = 0;
};

// Maps the 440 x 280 reference area onto 80 % of an image, centred.
MoveFocusScale CalculateMoveFocusScale(int cols, int rows);
MoveFocusScale CalculateMoveFocusScale(const cv::Mat& image);

// The seven camera-movement reference rectangles mapped onto an image, in
// order: centre, top, bottom, right of centre, left of centre, right edge,
// left edge.
std::array<Rectangle, 7> GetMoveFocusScaled(int cols, int rows);
std::array<Rectangle, 7> GetMoveFocusScaled(const cv::Mat& image);

// The camera-movement step of one analysed frame: pushes the frame-wide mean
// flow magnitude into `averageShift`, then arms `penalty` when all seven
// reference rectangles move alike, or lets it decay. `criteria` is the
// elected primary group's (nullptr when there is none). Logs its trace line
// through `log` when log.ShouldLogTrace(). Gives the frame-wide mean flow
// magnitude (NaN for an empty magnitude image), the value every target's
// update starts from, so callers compute it once per frame.
double UpdateGeneralTrackingStats(const cv::Mat& maskedFrame, const cv::Mat& magnitude, const cv::Mat& angle,
                                  const AngleCriteria* criteria, CameraPenalty& penalty,
                                  window::MovingWindow& averageShift, Logger& log);

}  // namespace velnor::tracking
