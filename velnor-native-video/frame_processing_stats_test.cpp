/*
 * Checks BuildFrameProcessingStats against a fake engine whose readings are set directly. Times
 * are passed in as offsets from one fixed instant, so no result depends on the real clock. The
 * cases cover the cutting of durations, engine readings that are not finite, and the absence of an
 * engine.
 */
#include "velnor-native-video/frame_processing_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velnor-native-video/testing/fake_tracking_engine.h"

namespace velnor::video {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using testing::FakeTrackingEngine;

// Well past the epoch, because a time point equal to the epoch means "not recorded" and would give
// 0.
const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(5);

TEST(BuildFrameProcessingStats, DurationsAreWholeMillisecondsAndZeroWhenNotRecorded) {
  FakeTrackingEngine engine;
  // Both offsets lie one microsecond below a whole millisecond, so rounding would give 42 and 2
  // where cutting gives 41 and 1.
  auto s = BuildFrameProcessingStats(kNow - microseconds(41999), kNow - microseconds(1999), &engine, kNow);
  EXPECT_EQ(s.ReceivedDuraton, 41);
  EXPECT_EQ(s.ProcessedDuration, 1);
  s = BuildFrameProcessingStats(Clock::time_point{}, Clock::time_point{}, &engine, kNow);
  EXPECT_EQ(s.ReceivedDuraton, 0);
  EXPECT_EQ(s.ProcessedDuration, 0);
}

TEST(BuildFrameProcessingStats, EngineFiguresAndTheirUnmeasurableForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double fps, flow;
    bool lowPower;
    int64_t depth;
    double wantFPS, wantFlow;
    const char* wantMode;
    const char* wantDepth;
  };
  // Depths 7 and -1 lie outside the named range and must give an empty name.
  const Case cases[] = {
      {"measured", 25, 12.9, false, 2, 25, 12, "Fast", "Middle"},
      {"nothing measured yet", nan, nan, false, 1, -1, 0, "Fast", "Close"},
      {"infinite rate", inf, 3, true, 0, -1, 3, "LowPower", "V.Close"},
      {"far", 16.666666666666668, 0, false, 3, 16.666666666666668, 0, "Fast", "Far"},
      {"unknown depth", 10, 1, false, 7, 10, 1, "Fast", ""},
      {"negative depth", 10, 1, false, -1, 10, 1, "Fast", ""},
  };
  for (const Case& c : cases) {
    FakeTrackingEngine engine;
    engine.fps = c.fps;
    engine.optFlowMs = c.flow;
    engine.lowPower = c.lowPower;
    engine.fgDepth = c.depth;
    // All three times are equal, so only the engine's readings differ between cases.
    auto s = BuildFrameProcessingStats(kNow, kNow, &engine, kNow);
    EXPECT_EQ(s.CurrentFPS, c.wantFPS) << c.name;
    EXPECT_EQ(s.OptFlowProcessedDuration, c.wantFlow) << c.name;
    EXPECT_EQ(s.TrackingMode, c.wantMode) << c.name;
    EXPECT_EQ(s.TrackingFGDepth, c.wantDepth) << c.name;
  }
}

TEST(BuildFrameProcessingStats, WithoutAnEngineTheRateIsUnknown) {
  auto s = BuildFrameProcessingStats(kNow - milliseconds(5), kNow, nullptr, kNow);
  EXPECT_EQ(s.CurrentFPS, -1);
  EXPECT_EQ(s.ReceivedDuraton, 5);
}

}  // namespace
}  // namespace velnor::video
