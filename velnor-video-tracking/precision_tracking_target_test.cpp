#include "velnor-video-tracking/precision_tracking_target.h"

#include <chrono>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/flow_pictures.h"
#include "velnor-video-tracking/testing/scripted_tracker.h"

namespace velnor::tracking {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedTracker;

// A 20 x 20 box whose centre lies `steps` distance steps (7 pixels) right of
// the origin (10, 10).
Rectangle BoxAt(int steps) { return Rectangle(7 * steps, 0, 7 * steps + 20, 20); }

struct Fixture {
  ManualClock clock;
  velnor::testing::RecordingLogger log;
  std::unique_ptr<PrecisionTrackingTarget> target;

  explicit Fixture(std::vector<ObjectTracker::Result> script = {}) {
    Contour c;
    c.Bounds = BoxAt(0);
    target = std::make_unique<PrecisionTrackingTarget>(c, cv::Point(10, 10),
                                                       std::make_unique<ScriptedTracker>(std::move(script)), &log,
                                                       clock);
  }
  // One analysed frame every 100 ms with the box at `steps`.
  void Frame(int steps) {
    clock.Advance(100ms);
    target->Contour.Bounds = BoxAt(steps);
    target->Update(cv::Mat(), 0, 0, 0);
  }
};

TEST(PrecisionTarget, SpeedFromTheCycleDuration) {
  struct Case {
    double ms;
    int32_t level;
  };
  for (const Case& c : {Case{350, 10}, Case{100, 10}, Case{500, 7}, Case{700, 5}, Case{1000, 4}, Case{3000, 1},
                        Case{0, 0}, Case{-5, 0}, Case{NAN, 0}, Case{INFINITY, 0}})
    EXPECT_EQ(PrecisionTrackingTarget::CalcSpeedFromCycleDuration(c.ms), c.level) << c.ms;
}

TEST(PrecisionTarget, ABoxSwingingOncePerSecondCountsItsCycles) {
  // The distance runs 0, 1, .. 5, 4, .. 1, 0, 1, ..: ten frames of 100 ms a
  // swing. It turns away from the origin at frames 11, 21, 31, ..; the turns
  // toward it (frames 16, 26, ..) have the other sense and are not recorded.
  // Durations start at five times 3000 ms; the mean is taken before each new
  // duration of 1000 ms joins, and cycles count from the fourth turn.
  Fixture f;
  f.log.debug = true;
  f.target->LastGlobalSpeed = 4;
  auto distanceAt = [](int k) { return k % 10 <= 5 ? k % 10 : 10 - k % 10; };
  struct Row {
    int frame;
    double cycles;
    double meanMs;  // LastCycleDuration
    int32_t speed;
    bool enabled;
  };
  const std::vector<Row> rows = {
      {40, 0, 0, 0, false},
      {41, 1, 25000.0 / 15, 1, false},  // speeds 1, 2, 2: the mean 3000, 2333, 1667 gave 1, 2, 2
      {51, 2, 19000.0 / 15, 2, false},  // 1267 ms gives 3; speeds 1, 2, 2, 3
      {61, 3, 17000.0 / 15, 2, false},  // 1133 ms gives 3
      {71, 4, 1000, 2, false},          // 1000 ms gives 4; speeds 2, 2, 3, 3, 4
      {81, 5, 1000, 3, true},           // speeds 2, 3, 3, 4, 4
      {111, 8, 1000, 4, true},          // five speeds of 4
  };
  int k = 0;
  for (const Row& r : rows) {
    for (; k <= r.frame; ++k) f.Frame(distanceAt(k));
    SCOPED_TRACE(r.frame);
    EXPECT_EQ(f.target->Cycles, r.cycles);
    EXPECT_DOUBLE_EQ(f.target->LastCycleDuration, r.meanMs);
    EXPECT_EQ(f.target->LastSpeed, r.speed);
    EXPECT_EQ(f.target->Enabled, r.enabled);
  }
  const auto turns = f.target->CyclePhaseWindow.Slice();
  ASSERT_FALSE(turns.empty());
  for (const auto& t : turns) {
    EXPECT_EQ(t->PhaseChange, DirectionOfChange::kUp);
    EXPECT_EQ((t->Time / 100) % 10, 2);  // frame 11, 21, ..: one more 100 ms step on the clock
  }
  EXPECT_EQ(turns.back()->LastPhaseDuration, 1000);
  EXPECT_EQ(f.target->Confidence, 7);  // the settings of 2 or more, from frame 51 on
  EXPECT_TRUE(f.log.HasLine("[PrecisionTarget/(0,0),(20,20)]: Phase Change: Direction=1, Duration=1000ms"));
  EXPECT_TRUE(f.log.HasLine(
      "[PrecisionTarget/(0,0),(20,20)]: Stats: Windowed Speed=4, Potential Speed=4, [Average Interval: 1000ms]"));
}

TEST(PrecisionTarget, AStillBoxCountsSlowCyclesOfSpeedZero) {
  // Eight equal distances make a turn of no sense on every frame; the first
  // is recorded at the ninth sample and the fourth counts.
  Fixture f;
  for (int k = 0; k < 11; ++k) f.Frame(3);
  EXPECT_EQ(f.target->Cycles, 0);
  EXPECT_EQ(f.target->CyclePhaseWindow.Len(), 3u);
  f.Frame(3);
  EXPECT_EQ(f.target->Cycles, 1);
  EXPECT_EQ(f.target->LastSpeed, 0);
  EXPECT_EQ(f.target->LastCycleDuration, 3000);
  for (double d : f.target->CyDurationWindow.Slice()) EXPECT_EQ(d, 3000);
  const auto speeds = f.target->CySpeedWindow.Slice();
  EXPECT_EQ(std::vector<double>(speeds.begin(), speeds.end()), std::vector<double>(5, 0));
  EXPECT_TRUE(f.target->Enabled);  // level 0 is within 2 of the global speed 0
}

TEST(PrecisionTarget, FewerThanNineSamplesNeverTurn) {
  Fixture f;
  for (int steps : {0, 1, 2, 3, 4, 3, 2, 1}) f.Frame(steps);
  EXPECT_EQ(f.target->CyclePhaseWindow.Len(), 0u);
  f.Frame(0);
  f.Frame(1);  // the ninth and tenth samples: the turn away from the origin
  EXPECT_EQ(f.target->CyclePhaseWindow.Len(), 1u);
}

TEST(PrecisionTarget, TrackerResultsOutsideThePlausibleAreaOrThePictureAreRefused) {
  const cv::Mat image = cv::Mat::zeros(100, 200, CV_8UC1);
  auto found = [](Rectangle r) { return ObjectTracker::Result{r, true}; };
  struct Case {
    const char* name;
    ObjectTracker::Result result;
    double area;  // OriginalTargetArea (the 20 x 20 box gives 400)
    bool kept;
    Rectangle bounds;  // after the step, when kept
  };
  const std::vector<Case> cases = {
      {"1.75 times", found({10, 10, 45, 30}), 400, true, {10, 10, 45, 30}},
      {"1.76 times", found({10, 10, 42, 32}), 400, false, {}},
      {"0.75 times", found({10, 10, 25, 30}), 400, true, {10, 10, 25, 30}},
      {"0.74 times", found({10, 10, 47, 18}), 400, false, {}},
      {"not found", {{10, 10, 30, 30}, false}, 400, false, {}},
      {"no reference area", found({10, 10, 30, 30}), 0, false, {}},
      {"reference area not a number", found({10, 10, 30, 30}), NAN, false, {}},
      {"partly outside", found({190, 90, 210, 110}), 400, true, {190, 90, 200, 100}},
      {"wholly outside", found({300, 10, 320, 30}), 400, false, {}},
      {"turned inside out", found({30, 30, 10, 10}), 400, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({c.result});
    f.target->OriginalTargetArea = c.area;
    ASSERT_TRUE(f.target->Track(image));  // the first step initialises
    EXPECT_TRUE(f.target->IsInitialised);
    EXPECT_EQ(f.target->Track(image), c.kept);
    if (c.kept) {
      EXPECT_EQ(f.target->Contour.Bounds, c.bounds);
    }
  }
}

TEST(PrecisionTarget, TheInitialBoxIsClippedToThePicture) {
  const cv::Mat image = cv::Mat::zeros(100, 200, CV_8UC1);
  auto* tracker = new ScriptedTracker({});
  const auto record = tracker->record();
  Contour c;
  c.Bounds = Rectangle(-10, 90, 30, 130);
  ManualClock clock;
  PrecisionTrackingTarget t(c, cv::Point(0, 0), std::unique_ptr<ObjectTracker>(tracker), nullptr, clock);
  EXPECT_TRUE(t.Track(image));
  EXPECT_EQ(record->initBox, Rectangle(0, 90, 30, 100));

  Contour outside;
  outside.Bounds = Rectangle(300, 0, 320, 20);
  PrecisionTrackingTarget lost(outside, cv::Point(0, 0), std::make_unique<ScriptedTracker>(
                                                               std::vector<ObjectTracker::Result>{}),
                               nullptr, clock);
  EXPECT_FALSE(lost.Track(image));
}

TEST(PrecisionTarget, OpenCvsTrackerFollowsAMovingSquare) {
  const cv::Mat background = testing::SmoothTexture(320, 240);
  auto picture = [&](int x) {
    cv::Mat frame = background.clone();
    cv::rectangle(frame, cv::Rect(x, 100, 40, 40), cv::Scalar(20, 220, 240), cv::FILLED);
    cv::rectangle(frame, cv::Rect(x + 10, 110, 20, 20), cv::Scalar(200, 30, 30), cv::FILLED);
    cv::Mat grey, equalised;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, equalised);
    return equalised;
  };
  Contour c;
  c.Bounds = Rectangle(100, 100, 140, 140);
  ManualClock clock;
  PrecisionTrackingTarget t(c, cv::Point(0, 0), NewMilTracker(), nullptr, clock);
  ASSERT_TRUE(t.Track(picture(100)));
  for (int x = 103; x <= 115; x += 3) {
    ASSERT_TRUE(t.Track(picture(x))) << x;
    EXPECT_NEAR(t.Contour.Bounds.Min.x, x, 4);
    EXPECT_NEAR(t.Contour.Bounds.Min.y, 100, 4);
  }
  t.Tracker->Close();
  EXPECT_FALSE(t.Track(picture(118)));  // a closed tracker finds nothing
}

}  // namespace
}  // namespace velnor::tracking
