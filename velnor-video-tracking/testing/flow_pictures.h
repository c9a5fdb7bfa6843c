#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace velnor::tracking::testing {

// A smooth random texture of the given size (B, G, R): something the dense
// flow can follow. The same seed always gives the same pixels.
inline cv::Mat SmoothTexture(int cols, int rows, int seed = 1) {
  cv::Mat noise(rows, cols, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(7, 7), 2);
  return noise;
}

// The picture moved by (dx, dy) pixels, its edges reflected.
inline cv::Mat Shifted(const cv::Mat& img, double dx, double dy) {
  cv::Mat out;
  cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return out;
}

}  // namespace velnor::tracking::testing
