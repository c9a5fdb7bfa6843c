// Whole scenes rendered by the test, run through the target list at 30
// frames per second on a fake clock, as the video host configures it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/rendered_scene.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {
namespace {

using testing::RenderedScene;
using testing::SceneOptions;

struct SceneRun {
  std::vector<int32_t> speeds;  // MaxSpeed after each frame
  std::vector<int32_t> topSpeeds;
  bool penaltyArmed = false;
  size_t targetsAtEnd = 0;
  int skipped = 0;  // frames whose target updates were skipped

  double MeanFrom(size_t first) const {
    if (first >= speeds.size()) return 0;
    return std::accumulate(speeds.begin() + static_cast<std::ptrdiff_t>(first), speeds.end(), 0.0) /
           static_cast<double>(speeds.size() - first);
  }
};

// Frames come from `frameAt` (index -> picture), one every 1/30 s.
template <class FrameAt>
SceneRun RunFrames(int frames, FrameAt frameAt) {
  ManualClock clock;
  ManualTimers timers;
  velnor::testing::RecordingLogger log;
  auto list = CreateTrackingTargetList(false, &log, {&clock, &timers, nullptr});
  list->Enabled = true;
  list->SampleRate = 2;
  SceneRun run;
  for (int i = 0; i < frames; ++i) {
    clock.Advance(std::chrono::nanoseconds(33333333));
    list->Update(frameAt(i));
    run.speeds.push_back(list->MaxSpeed());
    const auto top = list->ListBySpeed();
    run.topSpeeds.push_back(top.empty() ? -1 : top.front()->LastSpeed);
    run.penaltyArmed |= list->CameraPenalty.Timeout > 0;
    run.skipped += !list->List.empty() && list->SkipCurrentFrame;
  }
  run.targetsAtEnd = list->List.size();
  list->CloseWhenPossible();
  return run;
}

SceneRun RunScene(const SceneOptions& o, int frames) {
  RenderedScene scene(o);
  return RunFrames(frames, [&](int i) { return scene.Frame(i); });
}

SceneOptions Oscillating(double hz, int squareSize = 80, double amplitude = 60) {
  SceneOptions o;
  o.frequencyHz = hz;
  o.squareSize = squareSize;
  o.amplitude = amplitude;
  return o;
}

TEST(Scene, FasterOscillationElectsHigherSpeedsTheSameOnEveryRun) {
  constexpr int kFrames = 240;
  constexpr size_t kSettled = 150;  // from the sixth second on
  // A square that stays mostly inside the box a target takes around it: a
  // target keeps the box it was born with, and one that misses a return
  // swing (the square has left its box) mixes both directions into its swing
  // and rarely completes a cycle again.
  auto swinging = [](double hz) { return Oscillating(hz, 100, 30); };
  auto at = [&](SceneOptions o) { return std::async(std::launch::async, [o] { return RunScene(o, kFrames); }); };
  auto slow = at(swinging(1)), slowAgain = at(swinging(1)), middle = at(swinging(1.5)), fast = at(swinging(2));
  const SceneRun r1 = slow.get(), r1again = slowAgain.get(), r15 = middle.get(), r2 = fast.get();
  const double m1 = r1.MeanFrom(kSettled), m15 = r15.MeanFrom(kSettled), m2 = r2.MeanFrom(kSettled);
  std::printf("settled mean speeds: 1 Hz %.2f, 1.5 Hz %.2f, 2 Hz %.2f\n", m1, m15, m2);
  EXPECT_GE(m1, 3);
  EXPECT_LT(m1, m15);
  EXPECT_LT(m15, m2);
  EXPECT_LT(m1 + 2, m2);
  for (const SceneRun* r : {&r1, &r15, &r2})
    for (int32_t s : r->speeds) ASSERT_TRUE(s >= 0 && s <= 10) << s;
  EXPECT_EQ(r1.speeds, r1again.speeds);
  EXPECT_EQ(r1.topSpeeds, r1again.topSpeeds);
}

TEST(Scene, AFastSquareIsNotSkippedForTheBlackAroundItsMask) {
  // Few targets leave most of the masked frame black; only the watched
  // pixels decide whether a frame is too dark to update the targets.
  const SceneOptions scenes[] = {Oscillating(2.5, 100, 30), Oscillating(2.5)};
  std::future<SceneRun> runs[2];
  for (int k = 0; k < 2; ++k) runs[k] = std::async(std::launch::async, [o = scenes[k]] { return RunScene(o, 240); });
  for (int k = 0; k < 2; ++k) {
    const SceneOptions& o = scenes[k];
    const SceneRun r = runs[k].get();
    const double settled = r.MeanFrom(150);
    std::printf("%dpx at 2.5 Hz: %d frames skipped, settled mean speed %.2f\n", o.squareSize, r.skipped, settled);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_GE(settled, 8);
  }
}

TEST(Scene, OneLargeSquareElectsItsOwnSpeed) {
  // A square large enough to be the only leader from the first frame on,
  // before it has moved: its primary group, made then, had no member.
  const SceneRun r = RunScene(Oscillating(1.5, 120), 150);
  const int32_t top = *std::max_element(r.topSpeeds.begin() + 100, r.topSpeeds.end());
  const int32_t elected = *std::max_element(r.speeds.begin() + 100, r.speeds.end());
  std::printf("leader %d, elected %d\n", top, elected);
  EXPECT_GE(top, 8);
  EXPECT_GE(elected, top - 1);
}

TEST(Scene, AStillPictureKeepsSpeedOne) {
  SceneOptions o = Oscillating(0);
  const SceneRun r = RunScene(o, 60);
  EXPECT_EQ(r.speeds, std::vector<int32_t>(60, 1));
}

TEST(Scene, APanAloneArmsTheCameraPenaltyAndElectsNothing) {
  SceneOptions o;
  o.showSquare = false;
  o.patches = 40;
  o.panPerFrame = 4;
  const SceneRun r = RunScene(o, 60);
  EXPECT_TRUE(r.penaltyArmed);
  EXPECT_GT(r.targetsAtEnd, 0u);
  EXPECT_LE(*std::max_element(r.speeds.begin(), r.speeds.end()), 1);
  EXPECT_EQ(r.speeds.back(), 0);
}

TEST(Scene, PicturesChangingSizeAndKindMidStreamAreTakenInStride) {
  RenderedScene large(Oscillating(1.5));
  SceneOptions small = Oscillating(1.5);
  small.width = 320;
  small.height = 180;
  small.squareSize = 40;
  small.amplitude = 30;
  RenderedScene smaller(small);
  const SceneRun r = RunFrames(150, [&](int i) -> cv::Mat {
    if (i < 60) return large.Frame(i);
    if (i < 100) return smaller.Frame(i);  // a new source took over, without a reset
    cv::Mat grey;
    cv::cvtColor(large.Frame(i), grey, cv::COLOR_BGR2GRAY);
    if (i < 125) return grey;
    cv::Mat deep;
    large.Frame(i).convertTo(deep, CV_16UC3, 256);
    return deep;
  });
  for (int32_t s : r.speeds) ASSERT_TRUE(s >= 0 && s <= 10) << s;
  EXPECT_GT(r.targetsAtEnd, 0u);
  // The motion goes on being tracked through the changes.
  EXPECT_GE(*std::max_element(r.speeds.begin() + 100, r.speeds.end()), 2);
}

}  // namespace
}  // namespace velnor::tracking
