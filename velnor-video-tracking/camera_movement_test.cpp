#include "velnor-video-tracking/camera_movement.h"

#include <cmath>

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"

namespace velnor::tracking {
namespace {

TEST(MoveFocus, ScalesTheReferenceRectangles) {
  const auto s = CalculateMoveFocusScale(440, 280);
  EXPECT_DOUBLE_EQ(s.sx, 0.8);
  EXPECT_EQ(s.ox, 44);
  EXPECT_EQ(s.oy, 28);
  EXPECT_EQ(GetMoveFocusScaled(440, 280)[0], Rectangle(188, 108, 252, 172));

  // The products fall just short before truncation: 63 and 35, not 64 and 36.
  const auto t = CalculateMoveFocusScale(640, 360);
  EXPECT_EQ(t.ox, 63);
  EXPECT_EQ(t.oy, 35);
  const auto r = GetMoveFocusScaled(640, 360);
  EXPECT_EQ(r[0], Rectangle(272, 138, 366, 220));
  for (const auto& rect : r) {  // all inside the frame
    EXPECT_GE(rect.Min.x, 0);
    EXPECT_LE(rect.Max.x, 640);
    EXPECT_LE(rect.Max.y, 360);
  }
  EXPECT_EQ(GetMoveFocusScaled(cv::Mat(360, 640, CV_8UC3))[6], r[6]);
}

// Flow images of 440 x 280 where every reference rectangle has the given
// angle and peak (rectangle k gets angles[k], peaks[k]), the rest zero.
struct Flow {
  cv::Mat magnitude = cv::Mat::zeros(280, 440, CV_32FC1);
  cv::Mat angle = cv::Mat::zeros(280, 440, CV_32FC1);
  Flow(std::array<float, 7> angles, std::array<float, 7> peaks) {
    const auto rects = GetMoveFocusScaled(440, 280);
    for (size_t k = 0; k < 7; ++k) {
      angle(rects[k].ToCv()).setTo(angles[k]);
      magnitude(rects[k].ToCv()).setTo(peaks[k]);
    }
  }
  explicit Flow(float a, float p = 8) : Flow(Same(a), Same(p)) {}
  static std::array<float, 7> Same(float v) { return {v, v, v, v, v, v, v}; }
};

struct Stats {
  CameraPenalty penalty;
  window::MovingWindow shift{400, 4};
  testing::RecordingLogger log;
  double Run(const Flow& f, const AngleCriteria* criteria = nullptr) {
    return UpdateGeneralTrackingStats(cv::Mat(280, 440, CV_8UC3), f.magnitude, f.angle, criteria, penalty, shift,
                                      log);
  }
};

TEST(CameraMovement, AllSevenAlikeArmThePenalty) {
  Stats s;
  s.log.debug = s.log.trace = true;
  const Flow f(100, 8);
  const double mean = s.Run(f);
  EXPECT_DOUBLE_EQ(mean, cv::mean(f.magnitude)[0]);
  ASSERT_EQ(s.shift.Len(), 1u);
  EXPECT_DOUBLE_EQ(s.shift.Slice()[0], mean);
  EXPECT_DOUBLE_EQ(s.penalty.Angle, 100);
  EXPECT_DOUBLE_EQ(s.penalty.Magnitude, 8);
  EXPECT_EQ(s.penalty.Timeout, 5);
  EXPECT_TRUE(s.log.HasLine("Camera Movement Detected - Angle: 100, Magnitude: 8 (Reduced: false)"));
}

TEST(CameraMovement, DirectionWindowAroundTheCentreRectangle) {
  struct Case {
    float centre, other;
    bool detected;
  } cases[] = {
      {10, 5, true},    {10, 355, true}, {10, 180, false},  // window 349..31 wraps through 0
      {10, 349, true},  {10, 31, true},  {10, 32, false},   // bounds are inside
      {100, 60, false}, {100, 140, false}, {100, 121, true},
      {350, 11, true},  {350, 12, false},  // upper bound 371 becomes 11
  };
  for (const auto& c : cases) {
    Stats s;
    std::array<float, 7> angles = Flow::Same(c.other);
    angles[0] = c.centre;
    s.Run(Flow(angles, Flow::Same(8)));
    EXPECT_EQ(s.penalty.Timeout == 5, c.detected) << c.centre << " / " << c.other;
  }
}

TEST(CameraMovement, PeaksAndPartialMovement) {
  {
    Stats s;  // rectangle 0 counts even with a weak peak
    std::array<float, 7> peaks = Flow::Same(8);
    peaks[0] = 1;
    s.Run(Flow(Flow::Same(45), peaks));
    EXPECT_EQ(s.penalty.Timeout, 5);
    EXPECT_DOUBLE_EQ(s.penalty.Magnitude, (1.0 + 6 * 8) / 7);
  }
  {
    Stats s;  // any other below 3 is left out: six are not enough
    std::array<float, 7> peaks = Flow::Same(8);
    peaks[4] = 2.9f;
    s.Run(Flow(Flow::Same(45), peaks));
    EXPECT_EQ(s.penalty.Timeout, 0);
  }
  {
    Stats s;  // angles average
    s.Run(Flow({20, 10, 30, 20, 20, 10, 30}, Flow::Same(4)));
    EXPECT_DOUBLE_EQ(s.penalty.Angle, 20);
  }
}

TEST(CameraMovement, HalvedAlongThePrimaryAxis) {
  Stats s;
  s.log.debug = s.log.trace = true;
  const AngleCriteria along = CreateAngleCriteriaDirectional(280, 44);  // 100 is on the opposite range
  s.Run(Flow(100, 8), &along);
  EXPECT_DOUBLE_EQ(s.penalty.Magnitude, 4);
  EXPECT_TRUE(s.log.HasLine("Camera Movement Detected - Angle: 100, Magnitude: 4 (Reduced: true)"));
  const AngleCriteria across = CreateAngleCriteriaDirectional(10, 44);
  s.Run(Flow(100, 8), &across);
  EXPECT_DOUBLE_EQ(s.penalty.Magnitude, 8);
}

TEST(CameraMovement, DecaysOverFiveFramesThenClears) {
  Stats s;
  s.Run(Flow(100, 8));
  const Flow still(0, 0);
  for (int64_t expected : {4, 3, 2, 1, 0}) {
    s.Run(still);
    EXPECT_EQ(s.penalty.Timeout, expected);
    EXPECT_DOUBLE_EQ(s.penalty.Magnitude, 8);  // kept while decaying
  }
  s.Run(still);
  EXPECT_EQ(s.penalty.Angle, 0);
  EXPECT_EQ(s.penalty.Magnitude, 0);
  EXPECT_EQ(s.shift.Len(), 4u);  // the shift window keeps the last four frames
}

TEST(CameraMovement, EmptyOrMismatchedFlowOnlyDecays) {
  Stats s;
  s.penalty = {30, 9, 2};
  s.Run(Flow(100, 8));
  const double mean = UpdateGeneralTrackingStats(cv::Mat(), cv::Mat(), cv::Mat(), nullptr, s.penalty, s.shift, s.log);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_EQ(s.penalty.Timeout, 4);
  // A masked frame larger than the flow images: rectangles outside them show nothing.
  const Flow f(100, 8);
  UpdateGeneralTrackingStats(cv::Mat(2000, 2000, CV_8UC3), f.magnitude, f.angle, nullptr, s.penalty, s.shift, s.log);
  EXPECT_EQ(s.penalty.Timeout, 3);
}

}  // namespace
}  // namespace velnor::tracking
