/*
 * Adapts OpenCV's MIL tracker to the ObjectTracker interface, holding it from Init until Close.
 */
#include "velnor-video-tracking/object_tracker.h"

#include <opencv2/video/tracking.hpp>

namespace velnor::tracking {
namespace {

class MilTracker : public ObjectTracker {
 public:
  void Init(const cv::Mat& image, const Rectangle& box) override {
    // A new tracker each time, so a repeated Init keeps nothing learned from an earlier region.
    tracker_ = cv::TrackerMIL::create();
    tracker_->init(image, box.ToCv());
  }

  Result Update(const cv::Mat& image) override {
    // Before Init and after Close the pointer is null, and the default Result says not found.
    if (!tracker_) return {};
    cv::Rect r;
    const bool found = tracker_->update(image, r);
    return {Rectangle::FromCv(r), found};
  }

  void Close() override { tracker_.release(); }

 private:
  cv::Ptr<cv::TrackerMIL> tracker_;
};

}  // namespace

std::unique_ptr<ObjectTracker> NewMilTracker() { return std::make_unique<MilTracker>(); }

}  // namespace velnor::tracking
