#pragma once

#include <memory>

#include "velnor-native-video/tracking_engine.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::video {

// The tracking engine the host runs: one target list per source between
// resets, set up the video host's way (enabled at once, sample rate 2; frame
// skipping is off, so every frame is analysed and the rate only sets the
// gaps a target keeps between cycles).
class TrackingTargetListEngine : public TrackingEngine {
 public:
  explicit TrackingTargetListEngine(std::shared_ptr<tracking::TrackingTargetList> list)
      : list_(std::move(list)) {}

  void Update(cv::Mat& frame) override { list_->Update(frame); }
  int32_t MaxSpeed() override { return list_->MaxSpeed(); }
  void CloseWhenPossible() override { list_->CloseWhenPossible(); }
  double CalculateFPS() override { return list_->FrameTimer.CalculateFPS(); }
  double AverageRecentOptFlowProcessDuration() override {
    return list_->AverageRecentOptFlowProcessDuration();
  }
  bool LowPowerMode() override { return list_->LowPowerMode; }
  int64_t LastFGDepth() override { return static_cast<int64_t>(list_->LastFGDepth); }

  tracking::TrackingTargetList& List() { return *list_; }

 private:
  std::shared_ptr<tracking::TrackingTargetList> list_;
};

inline constexpr int64_t kVideoHostSampleRate = 2;

// Makes every instance with the given options (tests pass a clock).
TrackingEngineFactory TrackingTargetListEngineFactory(tracking::TrackingListOptions options = {});

}  // namespace velnor::video
