// The precision branch of the frame update: the tracker step over the full
// frame and the per-target update, one task per present target each.
#include <opencv2/imgproc.hpp>

#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {

std::vector<std::pair<int64_t, std::shared_ptr<PrecisionTrackingTarget>>> TrackingTargetList::PrecisionTargets()
    const {
  std::lock_guard lock(plistMu_);
  std::vector<std::pair<int64_t, std::shared_ptr<PrecisionTrackingTarget>>> present;
  for (const auto& [slot, p] : PList)
    if (p) present.emplace_back(slot, p);
  return present;
}

void TrackingTargetList::UpdatePrecisionTrackingWithFrame(const cv::Mat& frame) {
  const auto targets = PrecisionTargets();
  // Without targets the converted picture would have no use.
  if (targets.empty() || frame.empty()) return;
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::Mat equalised;
  cv::equalizeHist(grey, equalised);
  pool_->RunAll(targets.size(), [&](size_t i) {
    // Each task empties only the slot it was started for.
    const auto& [slot, target] = targets[i];
    const cv::Mat image = equalised.clone();  // the tracker's own copy
    if (target->Track(image)) return;
    {
      std::lock_guard lock(plistMu_);
      auto it = PList.find(slot);
      if (it != PList.end() && it->second == target) it->second.reset();
    }
    if (target->Tracker) target->Tracker->Close();
  });
}

void TrackingTargetList::UpdatePrecisionTargets(const cv::Mat& frame) {
  const auto targets = PrecisionTargets();
  if (targets.empty()) return;
  const bool highSensitivity = ShouldEnableHighSensitivity();
  pool_->RunAll(targets.size(), [&](size_t i) {
    PrecisionTrackingTarget& t = *targets[i].second;
    t.SampleRate = SampleRate;
    t.CurrentFPS = CurrentFPS;
    t.LastGlobalSpeed = LastMaxSpeed;
    t.HighSensitivity = highSensitivity;
    t.Update(frame, CameraPenalty.Timeout, CameraPenalty.Angle, CameraPenalty.Magnitude);
  });
}

}  // namespace velnor::tracking
