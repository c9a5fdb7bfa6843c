#include "velnor-video-tracking/tracking_target.h"

#include <chrono>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"

namespace velnor::tracking {
namespace {

using namespace std::chrono_literals;

Contour BoxContour(Rectangle bounds, double sizeRatio = 0) {
  Contour c;
  c.Bounds = bounds;
  c.SizeRatio = sizeRatio;
  c.ScaleFactor = 1;
  return c;
}

std::vector<double> Values(const window::MovingWindow& w) { return {w.Slice().begin(), w.Slice().end()}; }

TEST(TrackingTarget, Creation) {
  ManualClock clock;
  testing::RecordingLogger log;
  struct Case {
    int64_t sampleRate;
    double betweenCycles;
  } cases[] = {{1, 6}, {2, 3}, {3, 2}, {6, 1}, {7, 0}, {0, 6}, {-3, 6}};
  for (const auto& c : cases) {
    auto t = CreateTrackingTarget(c.sampleRate, &log, BoxContour({10, 20, 90, 60}), clock);
    EXPECT_EQ(t->BetweenCycleTimeout, c.betweenCycles) << c.sampleRate;
  }
  auto t = CreateTrackingTarget(2, &log, BoxContour({10, 20, 90, 60}), clock);
  EXPECT_EQ(t->GetUniqueKey(), "(10,20),(90,60)");
  EXPECT_EQ(Values(t->CySpeedWindow), (std::vector<double>{1, 1, 1, 1, 1}));
  EXPECT_EQ(window::WeightedMean(t->CySpeedWindow.Slice(), cycleSpeedWeights), 1);
  EXPECT_EQ(t->CyAngleThreshold, 44);
  EXPECT_EQ(t->CurrentFPS, 17);
  EXPECT_TRUE(t->HighSensitivity);
  EXPECT_FALSE(t->HasCycle());
  EXPECT_EQ(t->CyDurationWindow.Len(), 0u);
  EXPECT_EQ(CreateUniqueIDForContour(BoxContour({0, 5, 40, 45})), "(0,5),(40,45)");
  EXPECT_EQ(CreateUniqueIDForContour(BoxContour({-3, -1, 4, 9})), "(-3,-1),(4,9)");
}

TEST(TrackingTarget, SmallOperations) {
  ManualClock clock;
  auto t = CreateTrackingTarget(2, nullptr, BoxContour({0, 0, 10, 10}), clock);
  struct Threshold {
    int64_t rate;
    bool high;
    int64_t want;
  } thresholds[] = {{2, true, 3}, {2, false, 5}, {3, true, 5}, {3, false, 8}, {1, true, 2}};
  for (const auto& c : thresholds) {
    t->SampleRate = c.rate;
    t->HighSensitivity = c.high;
    EXPECT_EQ(t->MagnitudeThreshold1(), c.want) << c.rate << c.high;
  }
  t->CycleTimeout = 85;
  EXPECT_EQ(t->CycleTimeOutRatio(), 1);
  t->CycleTimeout = 80;
  EXPECT_DOUBLE_EQ(t->CycleTimeOutRatio(), 0.8);
  t->CycleTimeout = 0.99;
  EXPECT_TRUE(t->CycleHasTimedOut());

  struct Adjust {
    int32_t last, o, want;
  } adjust[] = {{5, 2, 3}, {5, 4, 4}, {3, 9, 4}, {10, 15, 10}, {4, 3, 3}, {0, 0, 0}, {0, 2, 1}, {2, 0, 0}};
  for (const auto& c : adjust) {
    t->LastSpeed = c.last;
    EXPECT_EQ(t->AdjustedSpeed(c.o), c.want) << c.last << " " << c.o;
  }
  t->LastSpeed = 10;
  t->Confidence = 0;
  t->SetLastSpeed(10);
  EXPECT_EQ(t->LastSpeedChange.AsInt(), 0);
  EXPECT_EQ(t->Confidence, 1);
  t->SetLastSpeed(1);
  EXPECT_EQ(t->LastSpeedChange.AsInt(), 2);
  EXPECT_EQ(t->Confidence, 1);  // speeds below 2 add no confidence
}

TEST(TrackingTarget, PotentialSpeedFromTheCycleInterval) {
  ManualClock clock;
  struct Case {
    std::chrono::milliseconds d;
    bool high;
    double magnitude;
    double sizeRatio;
    std::vector<double> window;  // CySpeedWindow after the completion
  } cases[] = {
      {500ms, true, 10, 0, {1, 1, 1, 1, 5}},   // h 5, k 4, a 4, c = ceil(4.75)
      {500ms, true, 30, 0, {1, 1, 1, 1, 5}},   // the magnitude is capped at 10
      {400ms, true, 10, 0, {1, 1, 1, 1, 6}},   // h 6.25, a 5, c 6
      {400ms, false, 10, 0, {1, 1, 1, 1, 7}},  // h above c: r = floor(4 / 3 + 6.25)
      {250ms, true, 10, 1, {1, 1, 1, 1, 9}},   // k 4 less 30 %: 2.8, a 6, c = ceil(36 / 4)
      {4000ms, true, 10, 0, {0, 0, 0, 0, 0}},  // h 0.625: 0, pushed five times
      {3000ms, true, 10, 0, {1, 1, 1, 1, 1}},  // h 0.83: 1, five times
      {0ms, true, 10, 0, {1, 1, 1, 1, 10}},    // two completions in one millisecond: the top level
  };
  for (const auto& c : cases) {
    auto t = CreateTrackingTarget(2, nullptr, BoxContour({0, 0, 10, 10}, c.sizeRatio), clock);
    t->HighSensitivity = c.high;
    const auto t0 = clock.Now();
    t->BeginCycle(t0, 90, 1);
    t->NextCycle(t0 + c.d, 270, c.magnitude);
    EXPECT_EQ(Values(t->CySpeedWindow), c.window) << c.d.count() << " ms";
    EXPECT_GE(t->LastSpeed, 0);
    EXPECT_LE(t->LastSpeed, 1);
    EXPECT_EQ(t->LastCycleDuration, double(c.d.count()));
    EXPECT_EQ(t->Cycles, 2);
    EXPECT_EQ(t->LastMagnitude, std::min(c.magnitude, 10.0));
    EXPECT_EQ(t->LastCycleMagnitude, 1);
    EXPECT_EQ(*t->NextCycleTime, t0 + c.d + c.d);
  }
}

TEST(TrackingTarget, FirstCompletionFromTheStartingWindow) {
  ManualClock clock;
  auto t = CreateTrackingTarget(2, nullptr, BoxContour({0, 0, 10, 10}), clock);
  const auto t0 = clock.Now();
  t->BeginCycle(t0, 90, 1);
  t->NextCycle(t0 + 500ms, 270, 10);  // potential 5
  EXPECT_EQ(Values(t->CySpeedWindow), (std::vector<double>{1, 1, 1, 1, 5}));
  EXPECT_EQ(t->LastSpeed, 1);  // o = 35 / 15 = 2: one level up
  EXPECT_EQ(t->LastSpeedChange.AsInt(), 1);
  EXPECT_EQ(t->CyAngleWindow, (std::vector<double>{270}));
  EXPECT_EQ(t->CycleTimeout, 100);
  EXPECT_EQ(t->BetweenCycleTimeout, 3);
}

TEST(TrackingTarget, DropsQuicklyFromAHighSpeed) {
  ManualClock clock;
  auto t = CreateTrackingTarget(2, nullptr, BoxContour({0, 0, 10, 10}), clock);
  const auto t0 = clock.Now();
  t->BeginCycle(t0, 90, 1);
  t->LastSpeed = 8;
  for (int i = 0; i < 5; ++i) t->CySpeedWindow.PushBack(8);
  t->NextCycle(t0 + 500ms, 270, 10);  // potential 5 is below 8 - 1: pushed four times
  EXPECT_EQ(Values(t->CySpeedWindow), (std::vector<double>{8, 5, 5, 5, 5}));
  EXPECT_EQ(t->LastSpeed, 6);  // o = 5: down by two
  EXPECT_EQ(t->LastSpeedChange.AsInt(), 2);
}

// A 160 x 120 scene with one target box at (40, 40)-(80, 80), fed flow images
// made by hand: the whole box moves at `angle` with length `peak`.
class TargetScene : public ::testing::Test {
 protected:
  static constexpr int kCols = 160;
  static constexpr int kRows = 120;
  const Rectangle box{40, 40, 80, 80};

  void SetUp() override {
    frame = cv::Mat(kRows, kCols, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    target = CreateTrackingTarget(2, &log, BoxContour(box), clock);
  }

  void Flow(float angle, float peak) {
    magnitude = cv::Mat::zeros(kRows, kCols, CV_32FC1);
    angles = cv::Mat::zeros(kRows, kCols, CV_32FC1);
    magnitude(box.ToCv()).setTo(peak);
    angles(box.ToCv()).setTo(angle);
  }

  // One analysed frame 100 ms after the previous one.
  void Step(float angle, float peak, std::optional<double> frameMean = 0.5, CameraPenalty penalty = {}) {
    clock.Advance(100ms);
    Flow(angle, peak);
    target->Update(frame(box.ToCv()), magnitude, penalty, angles, frameMean);
  }

  ManualClock clock{ManualClock::time_point{} + 1000h};
  testing::RecordingLogger log;
  cv::Mat frame, magnitude, angles;
  std::shared_ptr<TrackingTarget> target;
};

TEST_F(TargetScene, CyclesBackAndForth) {
  Step(90, 6);  // strong motion: the first cycle begins
  ASSERT_EQ(target->Cycles, 1);
  EXPECT_FALSE(target->Hist.empty());
  EXPECT_EQ(target->LastMagnitude, 6);
  EXPECT_EQ(*target->NextCycleTime, clock.Now() + 3s);
  const std::vector<int32_t> speeds = {1, 2, 3, 4, 5, 6, 6, 6};
  const std::vector<double> confidence = {0, 1, 2, 3, 4, 5, 6, 7};
  float direction = 90;
  for (size_t n = 0; n < speeds.size(); ++n) {
    Step(direction, 6);  // the swing goes on for two frames
    Step(direction, 6);
    EXPECT_EQ(target->Cycles, double(n + 1));
    direction = direction == 90 ? 270 : 90;
    Step(direction, 6);  // then turns back: a cycle completes
    EXPECT_EQ(target->Cycles, double(n + 2));
    EXPECT_EQ(target->LastSpeed, speeds[n]) << "cycle " << n;
    EXPECT_EQ(target->Confidence, confidence[n]) << "cycle " << n;
    EXPECT_EQ(target->LastCycleDuration, 300);
    EXPECT_EQ(target->LastMagnitude, 5.5f);  // the masked peak less the frame-wide mean
    EXPECT_EQ(target->LastCycleMagnitude, n == 0 ? 18 : 17.5);
    EXPECT_EQ(target->CycleTimeout, 100);
  }
  EXPECT_EQ(Values(target->CyDurationWindow), (std::vector<double>{300, 300, 300, 300, 300}));
  EXPECT_EQ(target->CyMagnitudeWindow.Len(), 8u);
}

TEST_F(TargetScene, ReturnSwingNeedsTheMinimumSamples) {
  Step(90, 6);
  Step(90, 6);
  Step(270, 6);  // only two frames since the start: the return counts as a continuation
  EXPECT_EQ(target->Cycles, 1);
  EXPECT_EQ(target->CyAngleWindow, (std::vector<double>{90, 90, 270}));
  EXPECT_DOUBLE_EQ(target->LastAngle, 150);
  EXPECT_EQ(target->LastMagnitude, 18);
}

TEST_F(TargetScene, ReturnSwingMustMatchTheColours) {
  Step(90, 6);
  Step(90, 6);
  Step(90, 6);
  frame.setTo(cv::Scalar(0, 0, 0));  // the box now holds something else
  Step(270, 6);
  EXPECT_EQ(target->Cycles, 1);
  cv::RNG rng(7);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);  // the same picture as at the start
  Step(270, 6);
  EXPECT_EQ(target->Cycles, 1);  // the window mean now points elsewhere (90, 90, 90, 90, 270)
}

TEST_F(TargetScene, WeakReturnSwingContinues) {
  Step(90, 6);
  Step(90, 6);
  Step(90, 6);
  Step(270, 1.4f);  // masked peak 1.4 less the frame-wide 0.5 is not above 1
  EXPECT_EQ(target->Cycles, 1);
  EXPECT_DOUBLE_EQ(target->LastAngle, 135);  // the return joined the swing's directions
  SetUp();
  Step(90, 6);
  Step(90, 6);
  Step(90, 6);
  Step(270, 1.6f);  // 1.1 is
  EXPECT_EQ(target->Cycles, 2);
}

TEST_F(TargetScene, StartThresholds) {
  struct Case {
    float angle, peak;
    bool high;
    bool begins;
  } cases[] = {{90, 3.0f, true, false}, {90, 3.01f, true, true}, {90, 5.0f, false, false},
               {90, 5.1f, false, true}, {0, 100, true, false},  // a mean angle of exactly 0 never begins
               {0.5f, 100, true, true}};
  for (const auto& c : cases) {
    SetUp();
    target->HighSensitivity = c.high;
    Step(c.angle, c.peak);
    EXPECT_EQ(target->HasCycle(), c.begins) << c.angle << " " << c.peak << " " << c.high;
  }
}

TEST_F(TargetScene, DirectionWeightedPenalty) {
  log.debug = log.trace = true;
  // Not armed (Timeout 0), Angle 0, Magnitude 8, box at 30 degrees: p = 12.
  Step(30, 14, 0.5, CameraPenalty{0, 8, 0});
  EXPECT_FALSE(target->HasCycle());  // 14 - 12 is not above 3
  EXPECT_TRUE(log.HasLine("[Target/(40,40),(80,80)]: Camera Penalty Applied: 12 (Angle: 0)"));
  Step(30, 16, 0.5, CameraPenalty{0, 8, 0});
  ASSERT_TRUE(target->HasCycle());
  EXPECT_EQ(target->LastMagnitude, 4);

  // Magnitude 5 at 75 degrees off: p = 5 x (1 - 75 / 240) = 3.4375; the box
  // peak keeps its value, but the masked peak of the return swing drops by it.
  SetUp();
  Step(75, 6, 0.5, CameraPenalty{0, 5, 0});
  EXPECT_EQ(target->LastMagnitude, 6);
  Step(75, 6, 0.5, CameraPenalty{180, 5, 0});  // 105 degrees off: p is the frame-wide 0.5
  EXPECT_EQ(target->LastMagnitude, 12);
  Step(75, 6, 0.5, CameraPenalty{0, 5, 0});
  Step(255, 6, 0.5, CameraPenalty{180, 5, 0});
  ASSERT_EQ(target->Cycles, 2);
  EXPECT_EQ(target->LastMagnitude, 6 - 3.4375);

  // Armed: the frame-wide mean is the penalty; above 10 it lowers the box peak.
  SetUp();
  Step(90, 14, 11, CameraPenalty{90, 20, 3});
  EXPECT_FALSE(target->HasCycle());
  Step(90, 15, 11, CameraPenalty{90, 20, 3});
  EXPECT_TRUE(target->HasCycle());
  EXPECT_EQ(target->LastMagnitude, 4);
}

TEST_F(TargetScene, FrameMeanIsComputedWhenNotGiven) {
  // Armed penalty, so p is the frame-wide mean: 20 x 1600 / 19200 = 1.67.
  Step(90, 20, std::nullopt, CameraPenalty{90, 20, 3});
  EXPECT_TRUE(target->HasCycle());
  EXPECT_EQ(target->LastMagnitude, 20);  // below 10: not applied to the box peak
}

TEST_F(TargetScene, WrapsTheReturnWindowThroughZero) {
  // Base 170: the return is expected from 329 to 11, through 0 degrees.
  for (int i = 0; i < 3; ++i) Step(170, 6);
  Step(355, 6);
  ASSERT_EQ(target->Cycles, 2);
  EXPECT_EQ(target->CyAngleWindow, (std::vector<double>{355}));

  // Past 0 the mask still takes it, but DiffAngle (5, 350) folds to 165, not
  // 15, so the scale turns negative and the swing only continues.
  SetUp();
  for (int i = 0; i < 3; ++i) Step(170, 6);
  Step(5, 6);
  EXPECT_EQ(target->Cycles, 1);

  // The mean under the mask is a plain mean: a return split between 355 and
  // 5 averages to 180, far from the expected 350, and does not complete.
  SetUp();
  for (int i = 0; i < 3; ++i) Step(170, 6);
  Flow(0, 6);
  angles(cv::Rect(40, 40, 40, 20)).setTo(355);
  angles(cv::Rect(40, 60, 40, 20)).setTo(5);
  clock.Advance(100ms);
  target->Update(frame(box.ToCv()), magnitude, CameraPenalty{}, angles, 0.5);
  EXPECT_EQ(target->Cycles, 1);
}

TEST_F(TargetScene, NothingToMeasure) {
  Step(90, 6);
  const double before = target->BetweenCycleTimeout;
  target->Update(frame(box.ToCv()), cv::Mat(), CameraPenalty{}, cv::Mat(), 0.5);  // no flow yet
  EXPECT_EQ(target->BetweenCycleTimeout, before);
  // Flow images of a smaller frame (a new source): the box lies outside them.
  cv::Mat small = cv::Mat::zeros(30, 30, CV_32FC1);
  target->Update(frame(box.ToCv()), small, CameraPenalty{}, small, 0.5);
  EXPECT_EQ(target->BetweenCycleTimeout, before);
  EXPECT_EQ(target->CyAngleWindow.size(), 1u);
  Flow(90, 6);
  target->Update(cv::Mat(), magnitude, CameraPenalty{}, angles, 0.5);  // empty region
  EXPECT_EQ(target->CyAngleWindow.size(), 1u);
  // A box partly outside smaller flow images is measured on the part inside.
  cv::Mat partial = cv::Mat::zeros(60, 60, CV_32FC1);
  partial.setTo(90);
  target->Update(frame(box.ToCv()), partial, CameraPenalty{}, partial, 0.5);
  EXPECT_EQ(target->CyAngleWindow.size(), 2u);
}

TEST_F(TargetScene, LogsThroughTheListWithItsTag) {
  Step(90, 6);
  EXPECT_TRUE(log.Lines().empty());  // the list's debug is off
  log.debug = true;
  Step(90, 6);
  Step(90, 6);
  Step(270, 6);
  ASSERT_EQ(target->Cycles, 2);
  EXPECT_TRUE(log.HasLine("[Target/(40,40),(80,80)]: Stats: Adjusted Speed=1, Potential Speed=8, "
                          "Cyclical Speed=8.333333, Windowed Speed=2, [Average Interval:300.0000ms, Cycle Count:2]"))
      << ::testing::PrintToString(log.Lines());
  EXPECT_EQ(log.Lines().size(), 1u);  // trace lines need the trace switch
  log.trace = true;
  Step(270, 6);
  EXPECT_TRUE(log.HasLine("[Target/(40,40),(80,80)]: Original Angle: 270, Next Cycle Range Threshold: 69 - 111"));
  EXPECT_TRUE(log.HasLine("[Target/(40,40),(80,80)]: Cycle Continuation: 270.000000 degrees, 6.000000 magnitude"));
}

// Channel-2 values of a 40 x 40 region: `same` pixels at 10, the rest spread over 50..249.
cv::Mat RegionWith(int same) {
  cv::Mat region = cv::Mat::zeros(40, 40, CV_8UC3);
  for (int i = 0; i < 1600; ++i) {
    region.at<cv::Vec3b>(i / 40, i % 40)[2] = static_cast<uchar>(i < same ? 10 : 50 + (i - same) % 200);
  }
  return region;
}

TEST(TrackingTarget, MatchHistogramThresholdsByGlobalSpeed) {
  ManualClock clock;
  auto t = CreateTrackingTarget(2, nullptr, BoxContour({0, 0, 40, 40}), clock);
  t->UpdateHistogram(cv::Mat(40, 40, CV_8UC3, cv::Scalar(0, 0, 10)));
  const cv::Mat c0014 = RegionWith(7);   // correlation about 0.014
  const cv::Mat c0033 = RegionWith(8);   // about 0.033
  const cv::Mat negative = RegionWith(6);  // about -0.005
  struct Case {
    const cv::Mat* region;
    int32_t global;
    bool lowPower;
    bool match;
  } cases[] = {
      {&c0014, 6, false, false}, {&c0014, 6, true, true},  {&c0014, 0, true, false}, {&c0014, 8, true, true},
      {&c0033, 5, false, true},  {&c0033, 4, false, false}, {&negative, 8, true, false},
      {&c0014, 42, true, true},  // out-of-range speeds use the nearest entry
  };
  for (const auto& c : cases) {
    t->LastGlobalSpeed = c.global;
    EXPECT_EQ(t->MatchHistogram(*c.region, c.lowPower), c.match) << c.global << " " << c.lowPower;
  }
  EXPECT_TRUE(t->MatchHistogram(cv::Mat(40, 40, CV_8UC3, cv::Scalar(0, 0, 10)), false));  // the same colours
  t->ReleaseHistogram();
  EXPECT_FALSE(t->MatchHistogram(c0014, true));
}

}  // namespace
}  // namespace velnor::tracking
