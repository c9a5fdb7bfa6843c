/*
 * Converts in two stages, first the depth to 8 bits and then the channel count to three, so the
 * second stage only ever sees 8-bit data.
 */
#include "velnor-video-tracking/frame_format.h"

#include <opencv2/imgproc.hpp>

namespace velnor::tracking {

cv::Mat ToBgr8(const cv::Mat& picture) {
  if (picture.empty()) return cv::Mat();
  if (picture.type() == CV_8UC3) return picture;
  cv::Mat eight = picture;
  switch (picture.depth()) {
    case CV_8U: break;
    case CV_8S: picture.convertTo(eight, CV_8U, 1, 128); break;
    // 65535 / 257 is exactly 255, so full white stays full white.
    case CV_16U: picture.convertTo(eight, CV_8U, 1.0 / 257.0); break;
    // The shift by 128 moves the signed range up: -32768 becomes 0, 0 becomes 128 and 32767
    // becomes 255.
    case CV_16S: picture.convertTo(eight, CV_8U, 1.0 / 257.0, 128); break;
    default: picture.convertTo(eight, CV_8U, 255.0); break;  // floating pictures hold 0..1
  }
  cv::Mat out;
  switch (eight.channels()) {
    case 1: cv::cvtColor(eight, out, cv::COLOR_GRAY2BGR); break;
    case 3: out = eight; break;
    case 4: cv::cvtColor(eight, out, cv::COLOR_BGRA2BGR); break;
    default: {
      // Any other channel count: the first channel as grey.
      cv::Mat first;
      cv::extractChannel(eight, first, 0);
      cv::cvtColor(first, out, cv::COLOR_GRAY2BGR);
    }
  }
  return out;
}

}  // namespace velnor::tracking
