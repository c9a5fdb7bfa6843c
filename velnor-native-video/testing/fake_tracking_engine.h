/*
 * Provides a tracking engine and a factory for tests that need no real motion analysis. A test
 * sets the public fields, hands the factory's function to the code under test, then reads back the
 * engines made and the frames they received. Each class guards its recorded lists with its own
 * mutex, so they can be read while another thread adds to them; the plain setting fields have no
 * such guard.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "velnor-native-video/tracking_engine.h"

namespace velnor::video::testing {

// An engine stand-in: elects a fixed speed, keeps the sizes of the frames it
// was given, and can be told to throw from Update.
class FakeTrackingEngine : public TrackingEngine {
 public:
  void Update(cv::Mat& frame) override {
    // Runs before the lock is taken, so the callback may call Frames() without deadlock. If it
    // throws, the frame is not recorded.
    if (onUpdate) onUpdate(frame);
    std::lock_guard lock(mu_);
    frames_.push_back(frame.size());
    channels_.push_back(frame.channels());
    // Reading a Vec3b needs a non-empty 8-bit three-channel frame. Other frames are skipped, so
    // indexes here can differ from those in Frames().
    if (!frame.empty() && frame.type() == CV_8UC3) firstPixels_.push_back(frame.at<cv::Vec3b>(0, 0));
  }
  int32_t MaxSpeed() override { return speed; }
  void CloseWhenPossible() override { retired = true; }
  double CalculateFPS() override { return fps; }
  double AverageRecentOptFlowProcessDuration() override { return optFlowMs; }
  bool LowPowerMode() override { return lowPower; }
  int64_t LastFGDepth() override { return fgDepth; }

  std::vector<cv::Size> Frames() const {
    std::lock_guard lock(mu_);
    return frames_;
  }
  std::vector<cv::Vec3b> FirstPixels() const {
    std::lock_guard lock(mu_);
    return firstPixels_;
  }

  int32_t speed = 5;
  // NaN stands for "nothing measured yet", which the statistics turn into a rate of -1.
  double fps = NAN;
  double optFlowMs = NAN;
  bool lowPower = false;
  int64_t fgDepth = 1;
  std::atomic<bool> retired{false};
  std::function<void(cv::Mat&)> onUpdate;
  TrackingEngineSettings settings;

 private:
  mutable std::mutex mu_;
  std::vector<cv::Size> frames_;
  std::vector<int> channels_;
  std::vector<cv::Vec3b> firstPixels_;
};

// Makes fake engines and keeps every one it made, newest last.
class FakeTrackingEngineFactory {
 public:
  TrackingEngineFactory Factory() {
    // Captures this object by pointer, so it must outlive the returned function.
    return [this](const TrackingEngineSettings& s) {
      auto e = std::make_shared<FakeTrackingEngine>();
      e->settings = s;
      // Applied before the engine is listed or handed out, so its user sees it fully set up. The
      // lock is not held yet, so the callback may call Made().
      if (configure) configure(*e);
      std::lock_guard lock(mu_);
      // Shared ownership lets a test inspect an engine after its user has dropped it.
      made_.push_back(e);
      return e;
    };
  }
  std::vector<std::shared_ptr<FakeTrackingEngine>> Made() const {
    std::lock_guard lock(mu_);
    return made_;
  }
  std::shared_ptr<FakeTrackingEngine> Last() const {
    std::lock_guard lock(mu_);
    return made_.empty() ? nullptr : made_.back();
  }
  std::function<void(FakeTrackingEngine&)> configure;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<FakeTrackingEngine>> made_;
};

}  // namespace velnor::video::testing
