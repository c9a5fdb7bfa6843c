#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace velnor::tracking {

// calcHist over one image: the given channels and bin counts, over the
// pixels of the 8-bit mask (all pixels when it is empty), the value range 0
// (included) to 256 (excluded) per channel, not accumulated. The caller owns
// the result. A channel the image lacks is read from its last channel
// instead; an empty image gives an empty matrix.
cv::Mat CalculateHistogram(const cv::Mat& image, const std::vector<int>& channels, const std::vector<int>& bins,
                           const cv::Mat& mask = cv::Mat());

}  // namespace velnor::tracking
