#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace velnor::tools {

// The message bodies the extension sends for one frame of a video source.
// A JPEG picture as an image data URL in "frameData".
std::string JpegFrameMessage(const cv::Mat& bgr, const std::string& svid, int quality = 80);
// Raw RGBA pixels as base64 in "frameData", with "frameWidth" and "frameHeight".
std::string RawFrameMessage(const cv::Mat& bgr, const std::string& svid);
// One of the two: raw pixels or a JPEG picture.
std::string FrameMessage(const cv::Mat& bgr, const std::string& svid, bool raw);

}  // namespace velnor::tools
