/*
 * Builds engines through the real factory and checks what the host relies on: the settings a new
 * list gets, what an empty image leaves alone, and the frame rate and mode that follow from the
 * spacing of frames. The fixture feeds frames on a clock moved by hand, so the rates are exact,
 * and the tests read them through the same statistics builder that the host uses.
 */
#include "velnor-native-video/tracking_target_list_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "velnor-core/testing/fake_clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-video/frame_processing_stats.h"

namespace velnor::video {
namespace {

using std::chrono::milliseconds;

TEST(TrackingTargetListEngine, NewInstancesAreSetUpTheHostsWay) {
  velnor::testing::RecordingLogger log;
  TrackingEngineSettings settings;
  settings.logger = &log;
  settings.enableDebugFrame = true;
  auto engine = TrackingTargetListEngineFactory()(settings);
  auto& list = static_cast<TrackingTargetListEngine&>(*engine).List();
  EXPECT_TRUE(list.Enabled);
  EXPECT_EQ(list.SampleRate, 2);
  EXPECT_FALSE(list.SkipFrames);
  EXPECT_TRUE(list.EnableDebugFrame);
  EXPECT_FALSE(list.Debug);
  // A new list elects 1 from its ten starting values.
  EXPECT_EQ(engine->MaxSpeed(), 1);
  engine->CloseWhenPossible();
}

// An engine as the host makes it, on a fake clock.
class EngineOnAFakeClock : public ::testing::Test {
 protected:
  EngineOnAFakeClock() {
    tracking::TrackingListOptions options;
    options.clock = &clock_;
    TrackingEngineSettings settings;
    settings.logger = &log_;
    engine_ = TrackingTargetListEngineFactory(options)(settings);
  }
  ~EngineOnAFakeClock() override { engine_->CloseWhenPossible(); }

  // The frame comes by value because Update needs a non-const Mat; the copy shares its pixels with
  // the caller's picture. The clock moves before each update, so the first frame too lies one
  // interval after what went before.
  void Feed(cv::Mat frame, int count, milliseconds apart) {
    for (int i = 0; i < count; ++i) {
      clock_.Advance(apart);
      engine_->Update(frame);
    }
  }
  FrameProcessingStats Stats() {
    return BuildFrameProcessingStats(clock_.Now(), clock_.Now(), engine_.get(), clock_.Now());
  }

  // The clock and the logger are declared before engine_, which is given pointers to both, so they
  // are destroyed after it.
  velnor::testing::FakeClock clock_{Clock::time_point{} + std::chrono::hours(3)};
  velnor::testing::RecordingLogger log_;
  std::shared_ptr<TrackingEngine> engine_;
  const cv::Mat grey_{90, 160, CV_8UC3, cv::Scalar(30, 30, 30)};
};

// What a picture that does not decode becomes: refused, nothing counted.
TEST_F(EngineOnAFakeClock, AnEmptyImageIsRefusedAndLeavesTheElectedSpeed) {
  const int32_t elected = engine_->MaxSpeed();
  Feed(cv::Mat(), 3, milliseconds(40));
  EXPECT_EQ(engine_->MaxSpeed(), elected);
  EXPECT_TRUE(std::isnan(engine_->CalculateFPS())) << "no frame was timed";
}

TEST_F(EngineOnAFakeClock, TenFortyMillisecondIntervalsGiveTwentyFiveFPS) {
  EXPECT_EQ(Stats().CurrentFPS, -1) << "no interval yet";
  Feed(grey_, 10, milliseconds(40));
  // 1000 ms / 40 ms = 25.
  EXPECT_DOUBLE_EQ(Stats().CurrentFPS, 25);
  EXPECT_EQ(Stats().TrackingMode, "Fast");
}

TEST_F(EngineOnAFakeClock, SlowFramesAreLowPower) {
  Feed(grey_, 3, milliseconds(200));  // 5 frames a second
  EXPECT_EQ(Stats().TrackingMode, "LowPower");
  EXPECT_DOUBLE_EQ(Stats().CurrentFPS, 5);
}

}  // namespace
}  // namespace velnor::video
