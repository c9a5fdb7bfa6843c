#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "velnor-core/clock.h"
#include "velnor-core/logger.h"
#include "velnor-video-tracking/camera_movement.h"
#include "velnor-video-tracking/contour.h"
#include "velnor-video-tracking/frame_analysis.h"
#include "velnor-video-tracking/frame_timer.h"
#include "velnor-video-tracking/precision_tracking_target.h"
#include "velnor-video-tracking/target_group.h"
#include "velnor-video-tracking/task_pool.h"
#include "velnor-video-tracking/timer_service.h"
#include "velnor-video-tracking/tracking_target.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// Weights of the elected speeds, oldest first. Their count is also how many
// values 1.0 fill a new MaxSpeedWindow, and count - 2 the zeros of a flush.
inline constexpr std::array<double, 10> maxSpeedWeights = {1, 1, 1, 1, 1, 1, 2, 3, 5, 5};

// The build label of the signature line: "Unknown" until the program sets it.
void SetBuildLabel(const std::string& label);
std::string BuildLabel();

// "(<label>) SampleRate:3,MaxSpeed:10,..." with the engine's fixed settings.
std::string BuildSignature();

// Where a list takes its time, timers and worker threads from; nullptr
// means the wall clock, the system timers and the shared pool.
struct TrackingListOptions {
  Clock* clock = nullptr;
  TimerService* timers = nullptr;
  TaskPool* pool = nullptr;
};

// The motion tracking engine for the frames of one video source between
// resets: it keeps a pool of targets on the moving regions of each frame,
// elects the speed of the primary group around the fastest target and keeps
// the window of elected speeds. The image fields of the frame analysis
// (foreground mask, flow images, histogram) are its own, from FrameAnalysis.
class TrackingTargetList : public Logger,
                           public FrameAnalysis,
                           public std::enable_shared_from_this<TrackingTargetList> {
 public:
  TrackingTargetList(bool skipFrames, Logger* logger, TrackingListOptions options = {});
  ~TrackingTargetList() override;
  TrackingTargetList(const TrackingTargetList&) = delete;
  TrackingTargetList& operator=(const TrackingTargetList&) = delete;

  bool Enabled = false;
  std::shared_ptr<ElectedPrimaryTargetGroup> LastPrimaryTargetGroup;
  // The last election's figure (weighted sum of MaxSpeedWindow over 25); the
  // targets read it as the global speed. The output speed is MaxSpeed().
  int32_t LastMaxSpeed = 0;
  window::MovingWindow MaxSpeedWindow{1000, 10};
  window::MovingWindow AverageShiftWindow{400, 4};
  window::MovingWindow AverageBGShiftWindow{400, 4};
  std::map<int64_t, std::shared_ptr<TrackingTarget>> List;
  // Precision targets by slot; an emptied slot holds none. Nothing in the
  // programs fills it.
  std::map<int64_t, std::shared_ptr<PrecisionTrackingTarget>> PList;
  int64_t FrameCount = 0;
  int64_t FrameWidth = 0;
  int64_t FrameHeight = 0;
  int64_t SampleRate = 3;
  double CurrentFPS = 17;
  bool SkipFrames = false;
  double TargetOverlapThreshold = 0.96;
  int64_t TargetPoolSize = 200;
  double CyActivePersist = 0.7;
  cv::Mat FeaturesToTrack;
  ContourSetPtr Contours;
  tracking::CameraPenalty CameraPenalty;
  cv::Ptr<cv::CLAHE> CLAHE;
  tracking::FrameTimer FrameTimer;
  bool LowPowerMode = false;
  bool EnableDebugFrame = false;
  cv::Mat DebugFrame;
  bool Debug = false;
  bool Trace = false;

  // Logger: lines pass as "[TargetList/<address>] <text>" while Debug is on.
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override { return Debug; }
  bool ShouldLogTrace() const override { return Debug && Trace; }

  // Analyses one frame; false when it was not taken. What the image
  // operations throw passes to the caller, once the list has ended the update
  // (closing it when it was retired meanwhile).
  bool Update(const cv::Mat& frame);
  bool WantFrame(const cv::Mat& frame);
  // 255 over the target boxes and the camera reference rectangles, else 0.
  cv::Mat Mask(const cv::Mat& frame) const;
  int32_t ElectTargetAsPrimary(const std::shared_ptr<TrackingTarget>& top);
  void ApplySpeedPanalties(int32_t elected);
  // The general and the precision targets' updates, side by side.
  void UpdateTargets(const cv::Mat& frame);
  void UpdateGeneralTargets(const cv::Mat& frame);
  void UpdatePrecisionTargets(const cv::Mat& frame);
  // The precision targets' tracker step on the full frame: a target whose
  // tracker result is refused leaves its slot empty and its tracker closed.
  void UpdatePrecisionTrackingWithFrame(const cv::Mat& frame);
  // The precision targets present, by slot.
  std::vector<std::pair<int64_t, std::shared_ptr<PrecisionTrackingTarget>>> PrecisionTargets() const;
  bool ShouldEnableHighSensitivity() const;
  void ResetFrameCount() { FrameCount = 0; }
  // All targets, higher LastSpeed first, then more Cycles; ties by slot.
  std::vector<std::shared_ptr<TrackingTarget>> ListBySpeed() const;
  // The leading targets: all of the top speed.
  std::vector<std::shared_ptr<TrackingTarget>> ListTop() const;

  // The pool refresh of a taken frame: contours, ageing, new targets.
  void Refresh(const cv::Mat& frame);
  void RefreshGeneral(const cv::Mat& frame);
  // The pool half of the refresh, from the current Contours: ageing,
  // removal and the filling of free slots.
  void RefreshPool();

  // Draws the debug picture on a copy of `picture` (targets in speed order)
  // and keeps it as DebugFrame; the picture it replaces is released 2 s later.
  void UpdateDebugFrame(const cv::Mat& picture, const std::vector<std::shared_ptr<TrackingTarget>>& targets);

  // The output speed: the weighted mean of MaxSpeedWindow, truncated; 0
  // while tracking is not enabled.
  int32_t MaxSpeed() const;
  // The mean optical-flow time in whole milliseconds; 0 with none yet.
  double AverageRecentOptFlowProcessDuration() const;

  // Releases the native objects once; later frames are refused.
  void Close();
  // Retires the list: it refuses frames from now on and is closed by the
  // running Update, or else by a timer 30 seconds later.
  void CloseWhenPossible();

  bool IsUpdating() const;
  bool IsRetired() const;
  bool IsClosed() const;

  Clock& clock() const { return *clock_; }

 private:
  void CloseLocked();
  void AnalyseTakenFrame(const cv::Mat& frame);
  // The flow step over the masked grey frame (its histogram over the mask);
  // the precision targets' tracker step reads the full frame.
  void UpdateTrackingWithFrame(const cv::Mat& frame, const cv::Mat& maskedGrey, const cv::Mat& mask);
  void UpdateOneTarget(TrackingTarget& target, const cv::Mat& frame);

  Logger* logger_;
  Clock* clock_;
  TimerService* timers_;
  TaskPool* pool_;
  // The frame-wide mean flow magnitude of this frame, the same for every target.
  std::optional<double> frameMeanMagnitude_;

  mutable std::mutex plistMu_;  // the tracker tasks empty PList slots under it
  mutable std::mutex stateMu_;  // guards the three flags below
  bool isUpdating_ = false;
  bool retire_ = false;
  bool closed_ = false;
};

std::shared_ptr<TrackingTargetList> CreateTrackingTargetList(bool skipFrames, Logger* logger,
                                                             TrackingListOptions options = {});

}  // namespace velnor::tracking
