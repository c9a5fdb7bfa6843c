#include "velnor-native-video/tracking_target_list_engine.h"

#include <gtest/gtest.h>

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

TEST(TrackingTargetListEngine, TenFortyMillisecondIntervalsGiveTwentyFiveFPS) {
  velnor::testing::FakeClock clock(Clock::time_point{} + std::chrono::hours(3));
  tracking::TrackingListOptions options;
  options.clock = &clock;
  velnor::testing::RecordingLogger log;
  TrackingEngineSettings settings;
  settings.logger = &log;
  auto engine = TrackingTargetListEngineFactory(options)(settings);

  auto stats = BuildFrameProcessingStats(clock.Now(), clock.Now(), engine.get(), clock.Now());
  EXPECT_EQ(stats.CurrentFPS, -1) << "no interval yet";
  cv::Mat frame(90, 160, CV_8UC3, cv::Scalar(30, 30, 30));
  for (int i = 0; i < 10; ++i) {
    clock.Advance(milliseconds(40));
    engine->Update(frame);
  }
  stats = BuildFrameProcessingStats(clock.Now(), clock.Now(), engine.get(), clock.Now());
  EXPECT_DOUBLE_EQ(stats.CurrentFPS, 25);
  EXPECT_EQ(stats.TrackingMode, "Fast");
  engine->CloseWhenPossible();
}

TEST(TrackingTargetListEngine, SlowFramesAreLowPower) {
  velnor::testing::FakeClock clock(Clock::time_point{} + std::chrono::hours(3));
  tracking::TrackingListOptions options;
  options.clock = &clock;
  TrackingEngineSettings settings;
  auto engine = TrackingTargetListEngineFactory(options)(settings);
  cv::Mat frame(90, 160, CV_8UC3, cv::Scalar(30, 30, 30));
  for (int i = 0; i < 3; ++i) {
    clock.Advance(milliseconds(200));  // 5 frames a second
    engine->Update(frame);
  }
  auto stats = BuildFrameProcessingStats(clock.Now(), clock.Now(), engine.get(), clock.Now());
  EXPECT_EQ(stats.TrackingMode, "LowPower");
  EXPECT_DOUBLE_EQ(stats.CurrentFPS, 5);
  engine->CloseWhenPossible();
}

TEST(TrackingTargetListEngine, AFailureInsideTheEngineReachesTheHost) {
  // The host's failed-frame rule catches what Update throws.
  class FailingLogger : public velnor::testing::RecordingLogger {
   public:
    void LogString(const std::string& text) override {
      RecordingLogger::LogString(text);
      throw std::runtime_error("log full");
    }
  } log;
  log.debug = true;
  TrackingEngineSettings settings;
  settings.logger = &log;
  settings.debug = true;  // the list logs a line from within every update
  auto engine = TrackingTargetListEngineFactory()(settings);
  cv::Mat frame = cv::Mat::zeros(36, 64, CV_8UC3);
  EXPECT_THROW(engine->Update(frame), std::runtime_error);
  engine->CloseWhenPossible();
}

}  // namespace
}  // namespace velnor::video
