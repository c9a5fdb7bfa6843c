#include "velnor-video-tracking/camera_movement.h"

#include <limits>
#include <vector>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/numeric.h"

namespace velnor::tracking {

namespace {

// The reference rectangles on the 440 x 280 reference area.
constexpr std::array<std::array<int, 4>, 7> kReferenceRects = {{
    {180, 100, 260, 180},  // centre
    {190, 0, 250, 60},     // top
    {190, 220, 250, 280},  // bottom
    {270, 120, 330, 160},  // right of centre
    {110, 120, 170, 160},  // left of centre
    {360, 110, 440, 170},  // right edge
    {0, 110, 80, 170},     // left edge
}};

// Half the width of the direction window around rectangle 0's angle.
constexpr double kWindowHalf = 21;
constexpr double kMinPeak = 3;
constexpr int64_t kPenaltyFrames = 5;

int ToInt(double v) { return ClampToInt32(v); }

}  // namespace

MoveFocusScale CalculateMoveFocusScale(int cols, int rows) {
  MoveFocusScale s;
  s.sx = double(cols) / 440 * 0.8;
  s.sy = double(rows) / 280 * 0.8;
  s.ox = ToInt((double(cols) - 440 * s.sx) * 0.5);
  s.oy = ToInt((double(rows) - 280 * s.sy) * 0.5);
  return s;
}

MoveFocusScale CalculateMoveFocusScale(const cv::Mat& image) { return CalculateMoveFocusScale(image.cols, image.rows); }

std::array<Rectangle, 7> GetMoveFocusScaled(int cols, int rows) {
  const MoveFocusScale s = CalculateMoveFocusScale(cols, rows);
  std::array<Rectangle, 7> out;
  for (size_t i = 0; i < kReferenceRects.size(); ++i) {
    const auto& r = kReferenceRects[i];
    out[i] = Rectangle(RoundToInt32(r[0] * s.sx) + s.ox, RoundToInt32(r[1] * s.sy) + s.oy,
                       RoundToInt32(r[2] * s.sx) + s.ox, RoundToInt32(r[3] * s.sy) + s.oy);
  }
  return out;
}

std::array<Rectangle, 7> GetMoveFocusScaled(const cv::Mat& image) { return GetMoveFocusScaled(image.cols, image.rows); }

double UpdateGeneralTrackingStats(const cv::Mat& maskedFrame, const cv::Mat& magnitude, const cv::Mat& angle,
                                  const AngleCriteria* criteria, CameraPenalty& penalty,
                                  window::MovingWindow& averageShift, Logger& log) {
  const double frameMean = magnitude.empty() ? std::numeric_limits<double>::quiet_NaN() : cv::mean(magnitude)[0];
  averageShift.PushBack(frameMean);

  bool detected = !magnitude.empty() && !angle.empty() && magnitude.size() == angle.size();
  std::vector<double> angles;
  std::vector<double> peaks;
  if (detected) {
    const auto rects = GetMoveFocusScaled(maskedFrame.empty() ? magnitude : maskedFrame);
    double lo = 0;
    double hi = 0;
    for (size_t k = 0; k < rects.size() && detected; ++k) {
      // A rectangle outside the flow images (a frame of another size) cannot show movement.
      const Rectangle r = rects[k].ClipTo(magnitude.cols, magnitude.rows);
      if (r.Empty()) {
        detected = false;
        break;
      }
      const cv::Mat angleView = angle(r.ToCv());
      const cv::Mat magnitudeView = magnitude(r.ToCv());
      const double a = cv::mean(angleView)[0];
      double peak = 0;
      cv::minMaxLoc(magnitudeView, nullptr, &peak);
      const float p = static_cast<float>(peak);
      if (k == 0) {
        lo = WrapAngle(a - kWindowHalf);
        hi = WrapAngle(a + kWindowHalf);
      } else {
        bool outside;
        if (lo > hi) {
          outside = a < lo && a > hi;  // the window runs through 0 degrees
        } else {
          outside = a < lo || a > hi;
        }
        if (p < kMinPeak || outside) {
          detected = false;
          break;
        }
      }
      angles.push_back(a);
      peaks.push_back(p);
    }
  }

  if (detected) {
    const double A = window::Mean(angles);
    double M = window::Mean(peaks);
    const bool reduced = criteria != nullptr && criteria->MatchAngleFloat64(A);
    if (reduced) M *= 0.5;
    if (log.ShouldLogTrace())
      log.LogString(Sprintf("Camera Movement Detected - Angle: %.0f, Magnitude: %.0f (Reduced: %s)", A, M,
                            reduced ? "true" : "false"));
    penalty.Angle = A;
    penalty.Magnitude = M;
    penalty.Timeout = kPenaltyFrames;
  } else if (penalty.Timeout == 0) {
    penalty.Angle = 0;
    penalty.Magnitude = 0;
  } else if (penalty.Timeout > 0) {
    penalty.Timeout -= 1;
  }
  return frameMean;
}

}  // namespace velnor::tracking
