#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "velnor-video-tracking/rectangle.h"

namespace velnor::tracking {

// Follows one region from picture to picture. The precision targets use it;
// tests put a scripted one in its place.
class ObjectTracker {
 public:
  struct Result {
    Rectangle box;
    bool found = false;
  };

  virtual ~ObjectTracker() = default;
  // Learns the region `box` of `image`.
  virtual void Init(const cv::Mat& image, const Rectangle& box) = 0;
  // Where the region lies in the next picture, and whether it was found.
  virtual Result Update(const cv::Mat& image) = 0;
  // Releases what the tracker holds; later updates find nothing.
  virtual void Close() = 0;
};

// OpenCV's multiple-instance-learning tracker (main video module, no model files).
std::unique_ptr<ObjectTracker> NewMilTracker();

}  // namespace velnor::tracking
